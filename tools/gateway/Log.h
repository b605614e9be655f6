#pragma once

#include <QString>

namespace t7k5::gateway {

// One line an event on standard error, which the service manager's journal takes; it stamps the time.
// Never a secret: callers pass file names, never their contents.
void LogEvent(const QString& line);

} // namespace t7k5::gateway
