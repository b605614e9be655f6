#pragma once

#include <QString>

namespace t7k5::gateway {

// Raises the process's soft limit of open descriptors to its hard limit, so that the connection limits, not a
// low default, decide how many clients the gateway holds. The limit now in force, and why not more, in text.
QString RaiseDescriptorLimit();

} // namespace t7k5::gateway
