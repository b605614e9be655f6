#include "RtuOverTcpLine.h"

namespace t7k5 {

void RtuOverTcpLine::write(const QByteArray& frame) {
    if (send(frame))
        Q_EMIT bytesSent(frame, MonotonicNs());
}

void RtuOverTcpLine::received(const QByteArray& bytes, qint64 monotonicNs) {
    Q_EMIT bytesArrived(bytes, monotonicNs);
}

} // namespace t7k5
