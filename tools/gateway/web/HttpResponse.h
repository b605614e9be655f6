#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <functional>
#include <memory>

namespace t7k5::web {

struct Callbacks;

// The body of an answer that goes on for as long as the connection does (the reading stream): the server
// takes what is waiting whenever the connection can take more, and sleeps while nothing waits.
class StreamSource {
public:
    virtual ~StreamSource() = default;
    // Copies what waits, up to max bytes. 0: nothing waits now (the connection sleeps until wake()); -1:
    // end the connection.
    virtual qsizetype read(char* buffer, qsizetype max) = 0;
    // The connection has closed; read is not called again.
    virtual void closed() = 0;
    // More waits, or the end: the sleeping connection is woken.
    void wake() const {
        if (waker_)
            waker_();
    }
    // Closes the connection now, also one that waits to write what its client does not take.
    void end() const {
        if (ender_)
            ender_();
    }
    // A connection that takes nothing for this long is closed (0: the server's idle time-out).
    int timeoutS = 0;

private:
    friend class HttpServer;
    friend struct Callbacks;
    std::function<void()> waker_;
    std::function<void()> ender_;
};

// One answer to a request.
struct HttpResponse {
    int status = 200;
    QByteArray contentType;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers; // beside Content-Type and Content-Length
    bool close = false;                           // the connection closes once this is out
    std::shared_ptr<StreamSource> stream;         // instead of body: a stream

    static HttpResponse json(int status, const QByteArray& body);
    // {"error": text}, for every refusal the API gives.
    static HttpResponse error(int status, const QString& text);
    static HttpResponse text(int status, const QByteArray& body, const QByteArray& contentType);
};

} // namespace t7k5::web
