#pragma once

#include <QProcessEnvironment>
#include <QString>

namespace t7k5::gateway {

// The folder the gateway keeps its state in when [store] path does not say: the service's state folder
// (systemd's StateDirectory= hands it over as $STATE_DIRECTORY), else $XDG_STATE_HOME/t7k5, else
// ~/.local/state/t7k5.
QString DefaultStateFolder(const QProcessEnvironment& environment);
// The database's file: path when given, else readings.db in the default state folder.
QString StoreFilePath(const QString& path, const QProcessEnvironment& environment);

} // namespace t7k5::gateway
