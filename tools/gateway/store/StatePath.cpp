#include "StatePath.h"

#include <QDir>

namespace t7k5::gateway {

QString DefaultStateFolder(const QProcessEnvironment& environment) {
    // systemd may hand several folders, separated by ':'; the unit names one.
    const QString service =
        environment.value(QStringLiteral("STATE_DIRECTORY")).section(QLatin1Char(':'), 0, 0);
    if (!service.isEmpty())
        return service;
    const QString xdg = environment.value(QStringLiteral("XDG_STATE_HOME"));
    // The XDG rule: a relative path is ignored.
    if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg))
        return QDir(xdg).filePath(QStringLiteral("t7k5"));
    const QString home = environment.value(QStringLiteral("HOME"), QDir::homePath());
    return QDir(home).filePath(QStringLiteral(".local/state/t7k5"));
}

QString StoreFilePath(const QString& path, const QProcessEnvironment& environment) {
    if (!path.isEmpty())
        return path;
    return QDir(DefaultStateFolder(environment)).filePath(QStringLiteral("readings.db"));
}

} // namespace t7k5::gateway
