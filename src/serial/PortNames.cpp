#include "PortNames.h"

#include <QFile>
#include <QFileInfo>
#include <QtGlobal>

#include <utility>

#if !defined(Q_OS_WIN)
#include <filesystem>
#include <system_error>
#endif

namespace t7k5 {

namespace {

#if !defined(Q_OS_WIN)
// The target text of a link as it was written, without following it; empty for anything else.
QString LinkText(const QString& path) {
    std::error_code error;
    const std::filesystem::path target =
        std::filesystem::read_symlink(QFile::encodeName(path).toStdString(), error);
    return error ? QString() : QFile::decodeName(QByteArray::fromStdString(target.string()));
}

// A target of the form scheme://...: a network line's name, not a path.
bool NamesNetworkLine(const QString& text) {
    const qsizetype separator = text.indexOf(QStringLiteral("://"));
    if (separator <= 0)
        return false;
    for (qsizetype k = 0; k < separator; ++k) {
        const QChar c = text[k];
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != QLatin1Char('+') && c != QLatin1Char('-') &&
            c != QLatin1Char('.'))
            return false;
    }
    return true;
}
#endif

} // namespace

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
            const QString network = networkLineFor(portNumber);
            if (!network.isEmpty())
                return network;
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

QString PortNames::networkLineFor(int portNumber) const {
#if defined(Q_OS_WIN)
    Q_UNUSED(portNumber);
    return {};
#else
    if (portNumber < 1 || dir_.isEmpty())
        return {};
    const QString text = LinkText(dir_ + QStringLiteral("/com%1").arg(portNumber));
    return NamesNetworkLine(text) ? text : QString();
#endif
}

} // namespace t7k5
