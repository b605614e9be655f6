#pragma once

#include "Line.h"

#include <QString>

class QTcpSocket;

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
    void close();
    bool isOpen() const override;

    const QString& host() const { return host_; }
    quint16 port() const { return port_; }
    // Why the last open failed, or why the connection ended.
    const QString& lastError() const { return lastError_; }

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
    void ended();

    QString host_;
    quint16 port_;
    QTcpSocket* socket_;
    QString lastError_;
};

} // namespace t7k5
