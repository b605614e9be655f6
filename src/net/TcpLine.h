#pragma once

#include "Line.h"

#include <QString>

class QTcpSocket;
class QTimer;

namespace t7k5 {

// What the two network lines share: one TCP connection to a host and port, opened, watched and closed,
// and the bytes that arrive on it handed to the line's own reading.
class TcpLine : public Line {
    Q_OBJECT
public:
    TcpLine(QString host, quint16 port, QObject* parent = nullptr);
    ~TcpLine() override;

    // Connects, waiting at most timeoutMs (for a program whose thread may wait, such as t7k5-cli). An
    // open line stays as it is. False, with lastError, when the host cannot be reached.
    bool open(int timeoutMs);
    // Starts connecting and returns at once, for a program whose thread never waits (the window): opened
    // follows once connected. A connection that cannot be made, or is not made within timeoutMs, ends
    // as a lost one would: closed, with lastError. An open line, or one already connecting, stays as it is.
    void openInBackground(int timeoutMs);
    void close();
    bool isOpen() const override;
    // Between openInBackground and opened (or closed).
    bool isConnecting() const { return connectingInBackground_; }
    // Hands on at once what has come on the connection and not yet been read.
    void readWaiting();

    const QString& host() const { return host_; }
    quint16 port() const { return port_; }
    // Why the last open failed, or why the connection ended.
    const QString& lastError() const { return lastError_; }

Q_SIGNALS:
    // A connection started by openInBackground is up.
    void opened();

protected:
    // Bytes for the far end, as they are to go on the connection; passed over while it is closed.
    bool send(const QByteArray& bytes);
    // Everything that arrived, as it came, with its time.
    virtual void received(const QByteArray& bytes, qint64 monotonicNs) = 0;
    // A new connection: nothing of the last one's bytes counts any more.
    virtual void connected() {}
    // The far end sent what cannot be read: the connection ends, and the line is closed.
    void giveUp(const QString& why);

private:
    void readArrived();
    void established();
    void failed();
    void ended();

    QString host_;
    quint16 port_;
    QTcpSocket* socket_;
    QTimer* connectTimer_; // ends a connection attempt of openInBackground that takes too long
    QString lastError_;
    bool connectingInBackground_ = false;
    bool established_ = false; // the current connection has been taken up (established)
};

} // namespace t7k5
