/*
 * Runs libmicrohttpd on the Qt event loop: activity on its epoll descriptor and a timer both lead
 * to run(), whose MHD_run() calls back into the server. A request goes through access() to
 * answerRequest(), which checks the header, gathers the body and calls the handler at most once.
 * An answer given before the handler returns is queued there; otherwise the connection is
 * suspended until HttpResponder::send() queues the answer and resumes it. The suspended flags
 * mirror libmicrohttpd's own state, so they must change together with each suspend or resume.
 * Limits belong before listen(), which hands several of them to the daemon.
 */
#include "HttpServer.h"

#include <QPointer>
#include <QSocketNotifier>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <microhttpd.h>
#include <netinet/in.h>
#include <optional>
#include <sys/socket.h>
#include <unistd.h>

namespace t7k5::web {

// An answer that a request waits for, shared by the request and whoever will give the answer.
struct PendingAnswer {
    HttpServer* server = nullptr;
    MHD_Connection* connection = nullptr;
    bool suspended = false; // the connection sleeps until the answer comes
    // Set by the first answer, and also when the client resets or the server stops, so that a
    // later send() does nothing.
    bool answered = false;
    bool gone = false;                    // the request is over: answered and sent, or its client gone
    std::optional<HttpResponse> response; // given while the handler still ran
    std::function<void()> left;           // the client went before the answer
    QPointer<QSocketNotifier> watch;      // its connection, while the answer waits

    // checkGone() comes here from the notifier's own activated signal, where a plain delete would
    // destroy the sender during its signal.
    void endWatch() {
        if (watch)
            watch->deleteLater();
        watch = nullptr;
    }
};

// What one request has gathered between the calls of access(). libmicrohttpd's request context
// holds it, and completed() deletes it.
struct HttpServer::Request {
    HttpRequest request;
    bool headerRead = false;
    bool bodyTooLarge = false;
    bool otherVersion = false;             // neither HTTP/1.0 nor HTTP/1.1
    std::shared_ptr<PendingAnswer> answer; // once handed to the handler
};

// Ties a source to its connection while the stream is sent. The libmicrohttpd response owns it and
// streamFreed() deletes it; streams_ keeps a plain pointer for the shutdown.
struct HttpServer::Stream {
    HttpServer* server = nullptr;
    MHD_Connection* connection = nullptr;
    std::shared_ptr<StreamSource> source;
    bool suspended = false;
};

namespace {

QHostAddress AddressOf(const sockaddr* address) {
    return address ? QHostAddress(address) : QHostAddress();
}

QHostAddress ClientOf(MHD_Connection* connection) {
    const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    return info ? AddressOf(info->client_addr) : QHostAddress();
}

// The names are lowered here because HttpRequest compares them exactly. A header without a value
// is stored as empty, so hasHeader() still finds it.
MHD_Result AddHeader(void* request, MHD_ValueKind, const char* key, const char* value) {
    static_cast<HttpRequest*>(request)->headers.append(
        {QByteArray(key).toLower(), QByteArray(value ? value : "")});
    return MHD_YES;
}

// Joins the arguments libmicrohttpd has split into one query again. A null value means there was
// no '=': a with value 1, b with none and c with an empty one give "a=1&b&c=".
MHD_Result AddArgument(void* query, MHD_ValueKind, const char* key, const char* value) {
    QByteArray& text = *static_cast<QByteArray*>(query);
    if (!text.isEmpty())
        text += '&';
    text += key;
    if (value)
        text += '=' + QByteArray(value);
    return MHD_YES;
}

// The target stays as it came: the router decodes each path segment itself, and refuses what decodes to a
// separator or to a step up.
size_t KeepEscaped(void*, MHD_Connection*, char* text) {
    return std::strlen(text);
}

} // namespace

// The functions libmicrohttpd calls, on the gateway's thread (from MHD_run).
struct Callbacks {
    // Decides before the connection is counted, hence >=. With 16 allowed per address, the
    // sixteenth connection finds 15 open and passes, and the seventeenth finds 16 and is refused.
    // The total is tested first, so a client over both limits is counted under "connections".
    static MHD_Result accessPolicy(void* self, const sockaddr* address, socklen_t) {
        auto& server = *static_cast<HttpServer*>(self);
        if (server.stopping_)
            return MHD_NO;
        const QHostAddress client = AddressOf(address);
        const QString key = gateway::ClientAddressText(client);
        QString reason;
        QString text;
        if (server.connections_ >= server.limits_.connections) {
            reason = QStringLiteral("connections");
            text = QStringLiteral("%1 connections open in all").arg(server.connections_);
        } else if (server.perAddress_.value(key) >= server.limits_.connectionsPerAddress) {
            reason = QStringLiteral("connections_per_address");
            text = QStringLiteral("%1 connections open from this address").arg(server.perAddress_.value(key));
        } else {
            return MHD_YES;
        }
        if (const auto line = server.refusalLog_.refused(reason, client, QStringLiteral("refused: ") + text))
            Q_EMIT server.logged(QStringLiteral("http: ") + *line);
        return MHD_NO;
    }

    // libmicrohttpd calls this several times for one request: once with the header, then for each
    // piece of body, then with no upload left. A null context marks the first call, the one that
    // copies the request line and headers. MHD_NO makes libmicrohttpd close the connection.
    static MHD_Result access(void* self, MHD_Connection* connection, const char* url, const char* method,
                             const char* version, const char* upload, size_t* uploadSize, void** context) {
        auto& server = *static_cast<HttpServer*>(self);
        auto* request = static_cast<HttpServer::Request*>(*context);
        if (!request) {
            request = new HttpServer::Request;
            *context = request;
            HttpRequest& r = request->request;
            r.method = method;
            r.path = url;
            // Whatever is not exactly HTTP/1.0 gives 1, HTTP/1.2 too; otherVersion then has
            // answerRequest() refuse that one.
            r.minorVersion = std::strcmp(version, MHD_HTTP_VERSION_1_0) == 0 ? 0 : 1;
            request->otherVersion = std::strcmp(version, MHD_HTTP_VERSION_1_0) != 0 &&
                                    std::strcmp(version, MHD_HTTP_VERSION_1_1) != 0;
            r.peer = ClientOf(connection);
            MHD_get_connection_values(connection, MHD_HEADER_KIND, &AddHeader, &r);
            MHD_get_connection_values(connection, MHD_GET_ARGUMENT_KIND, &AddArgument, &r.query);
        }
        return server.answerRequest(connection, *request, upload, uploadSize) ? MHD_YES : MHD_NO;
    }

    // A responder may outlive its request and still hold the answer. Setting gone keeps its send()
    // away from a connection pointer that may no longer be valid.
    static void completed(void*, MHD_Connection*, void** context, MHD_RequestTerminationCode) {
        auto* request = static_cast<HttpServer::Request*>(*context);
        if (!request)
            return;
        if (request->answer) {
            request->answer->gone = true;
            request->answer->endWatch();
        }
        delete request;
        *context = nullptr;
    }

    // Keeps the counts accessPolicy() tests. The address text made at the start stays with the
    // connection, so the end lowers the same entry that the start raised.
    static void connectionEvent(void* self, MHD_Connection* connection, void** context,
                                MHD_ConnectionNotificationCode what) {
        auto& server = *static_cast<HttpServer*>(self);
        if (what == MHD_CONNECTION_NOTIFY_STARTED) {
            auto* key = new QString(gateway::ClientAddressText(ClientOf(connection)));
            ++server.perAddress_[*key];
            ++server.connections_;
            *context = key;
            return;
        }
        auto* key = static_cast<QString*>(*context);
        if (!key)
            return;
        --server.connections_;
        // An address with nothing open is removed, or the hash would grow with each new client
        // address.
        if (--server.perAddress_[*key] <= 0)
            server.perAddress_.remove(*key);
        delete key;
        *context = nullptr;
    }

    static ssize_t streamRead(void* cls, uint64_t, char* buffer, size_t max) {
        auto* stream = static_cast<HttpServer::Stream*>(cls);
        if (stream->server->stopping_)
            return MHD_CONTENT_READER_END_WITH_ERROR;
        const qsizetype n = stream->source->read(buffer, static_cast<qsizetype>(max));
        // This ends the connection, not just the body; a regular end of stream could leave it open
        // for a further request.
        if (n < 0)
            return MHD_CONTENT_READER_END_WITH_ERROR;
        if (n == 0) {
            // Nothing waits: the connection sleeps until the source wakes it.
            MHD_suspend_connection(stream->connection);
            // Tells waker_ and ender_ that there is a suspension to undo.
            stream->suspended = true;
        }
        return static_cast<ssize_t>(n);
    }

    // Runs when libmicrohttpd lets go of the response. The functions are cleared before closed(),
    // since the source may live on and its wake() or end() would otherwise use the deleted Stream.
    static void streamFreed(void* cls) {
        auto* stream = static_cast<HttpServer::Stream*>(cls);
        stream->source->waker_ = nullptr;
        stream->source->ender_ = nullptr;
        stream->source->closed();
        auto& streams = stream->server->streams_;
        streams.erase(std::remove(streams.begin(), streams.end(), stream), streams.end());
        delete stream;
    }
};

// While the handler runs, the connection is not yet suspended, and the answer is only stored.
// Later it is queued here and the connection resumed; one that woke with nothing queued would get
// the 503 at the end of answerRequest().
void HttpResponder::send(const HttpResponse& response) const {
    PendingAnswer& answer = *answer_;
    if (answer.gone || answer.answered)
        return;
    answer.answered = true;
    if (!answer.suspended) {
        answer.response = response; // the handler is still running: the server queues it when it returns
        return;
    }
    answer.suspended = false;
    answer.endWatch();
    answer.server->queue(answer.connection, response);
    answer.server->resume(answer.connection);
}

// A second call replaces the first callback. checkGone() is what calls it, so a normal answer
// leaves it uncalled.
void HttpResponder::onGone(std::function<void()> gone) const {
    answer_->left = std::move(gone);
}

HttpServer::HttpServer(QObject* parent) : QObject(parent) {
    // run() works out the next wait on each pass and starts the timer anew.
    timeout_.setSingleShot(true);
    connect(&timeout_, &QTimer::timeout, this, &HttpServer::run);
}

HttpServer::~HttpServer() {
    if (!daemon_)
        return;
    // libmicrohttpd stops only with every connection awake: what waits is answered or ended first.
    stopping_ = true;
    for (const auto& weak : waiting_) {
        const auto answer = weak.lock();
        if (answer && answer->suspended && !answer->gone) {
            HttpResponse stopping = HttpResponse::error(503, QStringLiteral("the gateway is stopping"));
            stopping.close = true;
            answer->suspended = false;
            // Responders may still be held elsewhere; from here their send() returns at once.
            answer->answered = true;
            answer->endWatch();
            queue(answer->connection, stopping);
            // Resumed directly: a pass scheduled by resume() would return early now that stopping_
            // is set.
            MHD_resume_connection(answer->connection);
        }
    }
    for (Stream* stream : streams_) {
        stream->source->waker_ = nullptr;
        stream->source->ender_ = nullptr;
        // Once awake, streamRead() sees stopping_ and ends the stream.
        if (stream->suspended) {
            stream->suspended = false;
            MHD_resume_connection(stream->connection);
        }
    }
    // Called on the daemon itself, as run() does nothing while stopping. This pass handles the
    // resumed connections and lets the 503 answers go out.
    MHD_run(daemon_);
    // The notifier watches the daemon's epoll descriptor, so it goes before the stop closes that.
    delete notifier_;
    // Connections still open are closed here, and their callbacks use connections_, perAddress_
    // and streams_. The stop therefore has to come before the members are destroyed.
    MHD_stop_daemon(daemon_);
}

bool HttpServer::listen(const QHostAddress& address, quint16 port, QString* error) {
    sockaddr_storage storage{};
    unsigned int flags = MHD_USE_EPOLL | MHD_ALLOW_SUSPEND_RESUME;
    if (address.protocol() == QAbstractSocket::IPv6Protocol) {
        auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(port);
        const Q_IPV6ADDR bytes = address.toIPv6Address();
        std::memcpy(&v6->sin6_addr, bytes.c, sizeof bytes.c);
        v6->sin6_scope_id = address.scopeId().toUInt();
        flags |= MHD_USE_IPv6;
    } else {
        auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
        v4->sin_family = AF_INET;
        v4->sin_port = htons(port);
        v4->sin_addr.s_addr = htonl(address.toIPv4Address());
    }
    // Cleared so that a failure which sets no errno is reported as "cannot listen" and not with an
    // older error.
    errno = 0;
    // No threading flag is set, so libmicrohttpd starts no thread and its callbacks run inside the
    // calls made here. The limits passed are fixed from now on, while bodyBytes and
    // connectionsPerAddress are read at each use.
    daemon_ = MHD_start_daemon(
        flags, port, &Callbacks::accessPolicy, this, &Callbacks::access, this, MHD_OPTION_SOCK_ADDR,
        reinterpret_cast<sockaddr*>(&storage), MHD_OPTION_CONNECTION_MEMORY_LIMIT,
        static_cast<size_t>(limits_.connectionMemory), MHD_OPTION_CONNECTION_LIMIT,
        static_cast<unsigned int>(limits_.connections), MHD_OPTION_CONNECTION_TIMEOUT,
        static_cast<unsigned int>(limits_.idleTimeoutS), MHD_OPTION_NOTIFY_COMPLETED, &Callbacks::completed,
        this, MHD_OPTION_NOTIFY_CONNECTION, &Callbacks::connectionEvent, this, MHD_OPTION_UNESCAPE_CALLBACK,
        &KeepEscaped, this, MHD_OPTION_STRICT_FOR_CLIENT, 1, MHD_OPTION_END);
    if (!daemon_) {
        *error = errno ? QString::fromLocal8Bit(std::strerror(errno)) : QStringLiteral("cannot listen");
        return false;
    }
    // Read back from the daemon, because with port 0 the system picks the port.
    port_ = MHD_get_daemon_info(daemon_, MHD_DAEMON_INFO_BIND_PORT)->port;
    const int epoll = MHD_get_daemon_info(daemon_, MHD_DAEMON_INFO_EPOLL_FD)->epoll_fd;
    // The epoll descriptor becomes readable when the listener or an awake connection has something
    // to do, so one notifier serves them together.
    notifier_ = new QSocketNotifier(epoll, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &HttpServer::run);
    // The first pass also starts timeout_, which keeps later passes coming without socket
    // activity.
    run();
    return true;
}

// One step of a request for each call: header, pieces of body, then the handler. True with nothing
// queued lets libmicrohttpd go on; false closes the connection.
bool HttpServer::answerRequest(MHD_Connection* connection, Request& request, const char* upload,
                               size_t* uploadSize) {
    HttpRequest& r = request.request;
    // A refusal may come with the body still unread; closing spares reading it off to reach a next
    // request.
    auto refuse = [&](int status, const QString& text) {
        HttpResponse response = HttpResponse::error(status, text);
        response.close = true;
        return queue(connection, response);
    };
    if (!request.headerRead) {
        // The header is whole; what it says is checked before any body is read.
        request.headerRead = true;
        if (request.otherVersion)
            return refuse(505, QStringLiteral("HTTP/1.0 and HTTP/1.1 only"));
        if (r.hasHeader("transfer-encoding"))
            return refuse(501, QStringLiteral("request bodies in chunks are not accepted"));
        // No Content-Length counts as length 0. Text that is no number clears the flag, and a
        // repeated header is refused even when both values agree. With bodyBytes at 4096, a length
        // of 4096 passes and 4097 gets 413.
        bool number = true;
        const qint64 length =
            r.hasHeader("content-length") ? r.header("content-length").toLongLong(&number) : 0;
        if (!number || r.headerCount("content-length") > 1)
            return refuse(400, QStringLiteral("malformed Content-Length"));
        if (length > limits_.bodyBytes)
            return refuse(413, QStringLiteral("request body too large"));
        return true;
    }
    if (*uploadSize > 0) {
        // libmicrohttpd takes no answer while it hands over body data, so an oversized body is
        // only marked, and its 413 follows at the end. Setting the size to 0 reports the piece as
        // used up.
        if (r.body.size() + static_cast<qsizetype>(*uploadSize) > limits_.bodyBytes)
            request.bodyTooLarge = true;
        else
            r.body.append(upload, static_cast<qsizetype>(*uploadSize));
        *uploadSize = 0;
        return true;
    }
    if (request.bodyTooLarge)
        return refuse(413, QStringLiteral("request body too large"));
    // The answer stays set on the request, so a connection that wakes later does not run the
    // handler again.
    if (!request.answer) {
        request.answer = std::make_shared<PendingAnswer>();
        request.answer->server = this;
        request.answer->connection = connection;
        if (handler_)
            handler_(r, HttpResponder(request.answer));
        else
            HttpResponder(request.answer).send(HttpResponse::error(503, QStringLiteral("not serving")));
        if (request.answer->response) {
            const HttpResponse response = std::move(*request.answer->response);
            request.answer->response.reset();
            return queue(connection, response);
        }
        // The answer waits on the line: the connection sleeps until it comes.
        MHD_suspend_connection(connection);
        // From here send() queues the answer itself. Handler and event loop share one thread, so
        // no answer can slip in between the check above and this line.
        request.answer->suspended = true;
        watchWhileWaiting(request.answer);
        // Entries whose answer has been freed are swept out at each new wait, or the list would
        // grow with each request that had to wait.
        waiting_.erase(std::remove_if(waiting_.begin(), waiting_.end(),
                                      [](const std::weak_ptr<PendingAnswer>& w) { return w.expired(); }),
                       waiting_.end());
        waiting_.push_back(request.answer);
        return true;
    }
    // Woken with no answer: only when the server stops.
    return refuse(503, QStringLiteral("the gateway is stopping"));
}

bool HttpServer::queue(MHD_Connection* connection, const HttpResponse& response) {
    MHD_Response* out = nullptr;
    Stream* stream = nullptr;
    if (response.stream) {
        stream = new Stream;
        stream->server = this;
        stream->connection = connection;
        stream->source = response.stream;
        // The length is not known ahead: HTTP/1.1 clients get the body in chunks, and for HTTP/1.0
        // the close of the connection marks its end.
        out = MHD_create_response_from_callback(MHD_SIZE_UNKNOWN, 4096, &Callbacks::streamRead, stream,
                                                &Callbacks::streamFreed);
    } else {
        // The body is sent after this function has returned, when the caller's response may be
        // gone, so libmicrohttpd takes a copy.
        out = MHD_create_response_from_buffer(static_cast<size_t>(response.body.size()),
                                              const_cast<char*>(response.body.constData()),
                                              MHD_RESPMEM_MUST_COPY);
    }
    if (!out) {
        // No response has taken the Stream over, so streamFreed() will not delete it.
        delete stream;
        return false;
    }
    if (!response.contentType.isEmpty())
        MHD_add_response_header(out, MHD_HTTP_HEADER_CONTENT_TYPE, response.contentType.constData());
    // Nothing the gateway serves is meant to be cached or framed by another site.
    MHD_add_response_header(out, MHD_HTTP_HEADER_CACHE_CONTROL, "no-store");
    // Holds browsers to the declared content type instead of one guessed from the body.
    MHD_add_response_header(out, "X-Content-Type-Options", "nosniff");
    for (const auto& [name, value] : response.headers)
        MHD_add_response_header(out, name.constData(), value.constData());
    if (response.close)
        MHD_add_response_header(out, MHD_HTTP_HEADER_CONNECTION, "close");
    const MHD_Result queued = MHD_queue_response(connection, static_cast<unsigned int>(response.status), out);
    MHD_destroy_response(out); // freed once sent; a stream's Stream with it
    // If queueing failed, the line above dropped the last reference and streamFreed() has already
    // deleted the Stream; the pointer may then not be followed.
    if (stream && queued == MHD_YES) {
        streams_.push_back(stream);
        // Does nothing on a connection that is awake, since libmicrohttpd asks streamRead() again
        // by itself.
        stream->source->waker_ = [this, stream] {
            if (stream->suspended) {
                stream->suspended = false;
                resume(stream->connection);
            }
        };
        // A connection that waits to write is not asked for more: its socket is shut, which libmicrohttpd
        // sees at once and closes it (the descriptor stays its own until then).
        stream->source->ender_ = [this, stream] {
            const MHD_ConnectionInfo* info =
                MHD_get_connection_info(stream->connection, MHD_CONNECTION_INFO_CONNECTION_FD);
            if (info)
                ::shutdown(info->connect_fd, SHUT_RDWR);
            // A sleeping connection would not notice that its socket was shut, so it is woken too.
            if (stream->suspended) {
                stream->suspended = false;
                MHD_resume_connection(stream->connection);
            }
            scheduleRun();
        };
        if (stream->source->timeoutS > 0)
            MHD_set_connection_option(connection, MHD_CONNECTION_OPTION_TIMEOUT,
                                      static_cast<unsigned int>(stream->source->timeoutS));
    }
    return queued == MHD_YES;
}

// libmicrohttpd does not look at a sleeping connection: a client that resets its connection meanwhile is
// seen here, so that what it waits for can be dropped from the line's queue.
void HttpServer::watchWhileWaiting(const std::shared_ptr<PendingAnswer>& answer) {
    const MHD_ConnectionInfo* info =
        MHD_get_connection_info(answer->connection, MHD_CONNECTION_INFO_CONNECTION_FD);
    // The answer still arrives without a watch; what is lost is the early notice of a reset.
    if (!info)
        return;
    const int fd = info->connect_fd;
    answer->watch = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    // Held weakly, so that the watch does not keep a finished answer alive.
    const std::weak_ptr<PendingAnswer> weak = answer;
    connect(answer->watch, &QSocketNotifier::activated, this, [this, weak, fd] { checkGone(weak, fd); });
}

void HttpServer::checkGone(const std::weak_ptr<PendingAnswer>& weak, int fd) {
    const auto answer = weak.lock();
    if (!answer || !answer->suspended || answer->gone)
        return;
    char byte = 0;
    // The peek leaves the byte for libmicrohttpd, which may need it as the start of the next
    // request, and MSG_DONTWAIT keeps the event loop from blocking.
    const ssize_t n = ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        return;
    // Ended in both cases below: an unread byte or an end of input stays readable, and the
    // notifier would fire again and again.
    answer->endWatch();
    if (n >= 0)
        return; // the client's next request, or the end of what it sends: it waits for its answer still
    // Reset: nobody is left to take the answer. The connection wakes to be closed.
    answer->answered = true;
    // Both flags are set before the callback, so a send() made from inside it finds the request
    // answered.
    answer->suspended = false;
    if (answer->left) {
        const auto left = std::move(answer->left);
        answer->left = nullptr;
        left();
    }
    // Nobody reads this answer; it gives the woken connection something to finish with, and close
    // ends it.
    HttpResponse gone = HttpResponse::error(503, QStringLiteral("the client has gone"));
    gone.close = true;
    queue(answer->connection, gone);
    resume(answer->connection);
}

// libmicrohttpd acts on a resumed connection in its next MHD_run(), which no socket event need
// bring about, so one is scheduled.
void HttpServer::resume(MHD_Connection* connection) {
    MHD_resume_connection(connection);
    scheduleRun();
}

void HttpServer::scheduleRun() {
    if (runScheduled_)
        return;
    runScheduled_ = true;
    // Queued, not called directly: a source can be woken or ended from inside MHD_run(), which
    // must not be entered again. Requests made before the pass share it.
    QMetaObject::invokeMethod(this, &HttpServer::run, Qt::QueuedConnection);
}

void HttpServer::run() {
    // Cleared before MHD_run(), so that a wake-up during this pass schedules another.
    runScheduled_ = false;
    if (!daemon_ || stopping_)
        return;
    MHD_run(daemon_);
    // At least once a second even when libmicrohttpd names no time-out: a listener it took out of its poll
    // set at the descriptor limit goes back in only on a run after a connection has closed, which nothing
    // else may bring.
    MHD_UNSIGNED_LONG_LONG ms = 1000;
    // MHD_NO means there is no time-out to wait for. A wait of 250 ms is kept, one of 5000 is cut
    // to 1000, and 0 runs again on the next turn of the event loop.
    if (MHD_get_timeout(daemon_, &ms) != MHD_YES || ms > 1000)
        ms = 1000;
    timeout_.start(static_cast<int>(ms));
}

} // namespace t7k5::web
