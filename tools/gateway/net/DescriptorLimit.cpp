/*
 * Lifts the soft limit on open descriptors as far as the hard limit allows and turns each outcome,
 * failures included, into one sentence for the caller.
 */
#include "DescriptorLimit.h"

#include <cerrno>
#include <cstring>
#include <sys/resource.h>

namespace t7k5::gateway {

QString RaiseDescriptorLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return QStringLiteral("descriptor limit unknown: %1")
            .arg(QString::fromLocal8Bit(std::strerror(errno)));
    if (limit.rlim_cur < limit.rlim_max) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        if (setrlimit(RLIMIT_NOFILE, &raised) != 0)
            return QStringLiteral("descriptor limit %1, not raised: %2")
                .arg(limit.rlim_cur)
                .arg(QString::fromLocal8Bit(std::strerror(errno)));
        // Reached only once setrlimit has succeeded, so the number reported is the one in force.
        limit = raised;
    }
    return QStringLiteral("descriptor limit %1").arg(limit.rlim_cur);
}

} // namespace t7k5::gateway
