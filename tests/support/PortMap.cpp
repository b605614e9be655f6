#include "PortMap.h"

#include <QFile>

#if !defined(Q_OS_WIN)
#include <unistd.h>
#endif

namespace t7k5::test {

bool PortMap::link(int portNumber, const QString& device) {
    unlink(portNumber);
    return QFile::link(device, dir_.filePath(QStringLiteral("com%1").arg(portNumber)));
}

bool PortMap::linkText(int portNumber, const QString& text) {
    unlink(portNumber);
#if defined(Q_OS_WIN)
    Q_UNUSED(text);
    return false;
#else
    // Not QFile::link: it takes the target for a path and cleans "tcp://" into "tcp:/".
    const QByteArray link = QFile::encodeName(dir_.filePath(QStringLiteral("com%1").arg(portNumber)));
    return ::symlink(text.toUtf8().constData(), link.constData()) == 0;
#endif
}

void PortMap::unlink(int portNumber) {
    QFile::remove(dir_.filePath(QStringLiteral("com%1").arg(portNumber)));
}

} // namespace t7k5::test
