#include "PortMap.h"

#include <QFile>

namespace t7k5::test {

bool PortMap::link(int portNumber, const QString& device) {
    unlink(portNumber);
    return QFile::link(device, dir_.filePath(QStringLiteral("com%1").arg(portNumber)));
}

void PortMap::unlink(int portNumber) {
    QFile::remove(dir_.filePath(QStringLiteral("com%1").arg(portNumber)));
}

} // namespace t7k5::test
