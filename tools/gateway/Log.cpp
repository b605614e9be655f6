/*
 * Writes each event as one UTF-8 line to standard error, flushed at once.
 */
#include "Log.h"

#include <cstdio>

namespace t7k5::gateway {

void LogEvent(const QString& line) {
    const QByteArray text = line.toUtf8();
    std::fprintf(stderr, "t7k5-gateway: %s\n", text.constData());
    std::fflush(stderr);
}

} // namespace t7k5::gateway
