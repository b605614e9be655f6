#include "PortNames.h"

#include <QFileInfo>
#include <QtGlobal>

#include <utility>

namespace t7k5 {

PortNames::PortNames(QString portMapDir) : dir_(std::move(portMapDir)) {}

QString PortNames::defaultPortMapDir(const QString& settingsFolder) {
    const QString fromEnvironment = qEnvironmentVariable("T7K5_PORTS_DIR");
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    return settingsFolder + QStringLiteral("/ports");
}

QString PortNames::deviceFor(int portNumber) const {
    if (portNumber < 1)
        return {};
#if defined(Q_OS_WIN)
    return QStringLiteral("COM%1").arg(portNumber);
#else
    if (!dir_.isEmpty()) {
        const QFileInfo link(dir_ + QStringLiteral("/com%1").arg(portNumber));
        if (link.isSymLink()) {
            // Open the device the link ends at, not the link itself: the lock that keeps a second
            // program off the port is named after the device, so it must be taken on the real one.
            const QString device = link.canonicalFilePath();
            // A link whose device is gone: name its target, so that opening fails on it and says so.
            return device.isEmpty() ? link.symLinkTarget() : device;
        }
    }
    return QStringLiteral("/dev/ttyS%1").arg(portNumber - 1);
#endif
}

} // namespace t7k5
