#pragma once

#include <QString>

namespace t7k5::bench {

// The programs the bench starts and where it writes, filled in by the build.
struct Paths {
    QString sim = QStringLiteral(T7K5_SIM_PATH);
    QString app = QStringLiteral(T7K5_APP_PATH);
    QString windowChild = QStringLiteral(T7K5_BENCH_WINDOW_PATH);
    QString modbusChild = QStringLiteral(T7K5_BENCH_MODBUS_PATH);
    QString sourceDir = QStringLiteral(T7K5_SOURCE_DIR);
    QString buildDir = QStringLiteral(T7K5_BUILD_DIR);
};

} // namespace t7k5::bench
