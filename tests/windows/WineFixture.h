#pragma once

#include "LineTap.h"
#include "SimProcess.h"
#include "WindowPlaces.h"
#include "WineDesktop.h"

#include <QByteArray>
#include <QFile>
#include <QObject>
#include <QString>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <vector>

namespace t7k5::test {

// The COM port the tests give the program, and one whose Windows name needs the device prefix
// (\\.\COM12) to open.
constexpr int TestCom = 4;
constexpr int TwoDigitCom = 12;

// Bytes as the window writes them into "发送命令": two uppercase digits and a blank each.
inline QString CommandText(const QByteArray& bytes) {
    QString text;
    for (const char c : bytes)
        text += QStringLiteral("%1 ").arg(static_cast<uint8_t>(c), 2, 16, QLatin1Char('0')).toUpper();
    return text;
}

// And as it writes received bytes into "接收命令": a blank and two digits each.
inline QString DumpText(const QByteArray& bytes) {
    QString text;
    for (const char c : bytes)
        text += QStringLiteral(" %1").arg(static_cast<uint8_t>(c), 2, 16, QLatin1Char('0')).toUpper();
    return text;
}

// A request or reply with its CRC (low-order byte first) appended.
QByteArray WithCrc(QByteArray bytes);

// The zip that scripts/windows made, named by $T7K5_WINDOWS_ZIP (scripts/test names it); without it the
// tests skip.
inline QString WindowsZip() {
    return qEnvironmentVariable("T7K5_WINDOWS_ZIP");
}

// One desktop for a whole test program (a Wine prefix takes seconds to make); per case a line to
// COM4 (with or without the simulated sensor behind it) and the program in folders of its own.
// The helpers give false or null and say why in why.
class WineFixture {
public:
    bool startDesktop(const QString& zip);
    void stopDesktop() { desktop.stop(); }
    // Ends the case's programs, sensor and line.
    void endCase();

    // A line to COM4; with the simulated sensor behind it when sensorArguments is not null.
    bool startLine(const QStringList* sensorArguments, LineTap::Opens opens = LineTap::Opens::Yes);
    // The program in a folder of its own, with settings as its comm.set (none when null).
    ProgramWindow* startProgram(const QString& folderName, const QByteArray* settings);
    // The program with comm.set 4,9600, once it has set the line to 9600 baud; with the simulated sensor
    // behind the line when sensorArguments is not null.
    ProgramWindow* openAt9600(const QString& folderName, const QStringList* sensorArguments);
    static QString settingsPath(const ProgramWindow& program) {
        return program.folder() + QStringLiteral("/comm.set");
    }

    QString why;
    WineDesktop desktop;
    std::unique_ptr<WindowPlaces> places;
    std::unique_ptr<LineTap> tap;
    std::unique_ptr<SimProcess> sim;
    std::unique_ptr<QTemporaryDir> simPorts;
    std::vector<std::unique_ptr<ProgramWindow>> programs;
};

// What every test program under Wine shares: the desktop for all its cases (skipped when no zip is
// named), and a clean slate after each case.
class WineTests : public QObject {
    Q_OBJECT
protected:
    WineFixture fx;

private Q_SLOTS:
    void initTestCase();
    void cleanup() { fx.endCase(); }
    void cleanupTestCase() { fx.stopDesktop(); }
};

} // namespace t7k5::test
