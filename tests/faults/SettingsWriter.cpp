// t7k5-settings-writer PATH: saves comm.set at PATH over and over, alternating two settings of
// different lengths, until it is killed (or, at the latest, after a minute). The fault tests kill it
// at random moments and look at what is left. After its first save it prints "saved" on stdout.
#include "SettingsFile.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <cstdio>

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 2) {
        std::fputs("usage: t7k5-settings-writer PATH\n", stderr);
        return 2;
    }
    const QString path = arguments[1];
    // "1,4800" and "16,14400": a save cut short would show as neither.
    const t7k5::StoredSettings settings[2] = {{1, 4800}, {16, 14400}};
    QDeadlineTimer deadline(60'000);
    for (long n = 0; !deadline.hasExpired(); ++n) {
        const t7k5::SaveResult result = t7k5::WriteSettingsFile(path, settings[n % 2]);
        if (!result.ok) {
            std::fprintf(stderr, "t7k5-settings-writer: %s\n", qPrintable(result.reason));
            return 1;
        }
        if (n == 0) {
            std::puts("saved");
            std::fflush(stdout);
        }
    }
    return 0;
}
