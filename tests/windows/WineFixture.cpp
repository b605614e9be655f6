/*
 * Sets up and clears away what one test case under Wine works with, on a desktop shared by the
 * whole test program. startLine makes the pseudo-terminal, puts the simulated sensor behind it if
 * asked, and points COM4 at it; startProgram then runs the program from a folder copy of its own.
 * openAt9600 chains the two and waits for the port. What they make stays in the fixture's members
 * until endCase, and a step that fails leaves its reason in why.
 */
#include "WineFixture.h"

#include "Crc16.h"
#include "LineSettings.h"

#include <span>

namespace t7k5::test {

QByteArray WithCrc(QByteArray bytes) {
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.constData());
    // The checksum is taken before the appends, which lengthen the array and may move its data
    // away from the pointer.
    const CrcBytes crc = Crc16(std::span<const uint8_t>(data, static_cast<size_t>(bytes.size())));
    bytes.append(static_cast<char>(crc.low));
    bytes.append(static_cast<char>(crc.high));
    return bytes;
}

void WineTests::initTestCase() {
    if (WindowsZip().isEmpty())
        QSKIP("no Windows program named ($T7K5_WINDOWS_ZIP): scripts/test builds it with scripts/windows");
    QVERIFY2(fx.startDesktop(WindowsZip()), qPrintable(fx.why));
}

bool WineFixture::startDesktop(const QString& zip) {
    places = std::make_unique<WindowPlaces>();
    return desktop.start(zip, {TestCom, TwoDigitCom}, &why);
}

void WineFixture::endCase() {
    // Programs go first, as their destructors stop them while the line still exists; simPorts goes
    // last because the sensor was given its path.
    programs.clear();
    tap.reset();
    sim.reset();
    simPorts.reset();
}

bool WineFixture::startLine(const QStringList* sensorArguments, LineTap::Opens opens) {
    tap = std::make_unique<LineTap>(opens);
    if (!tap->isValid()) {
        why = QStringLiteral("no pseudo-terminal for the line");
        return false;
    }
    if (sensorArguments) {
        simPorts = std::make_unique<QTemporaryDir>();
        sim = std::make_unique<SimProcess>();
        if (!sim->start(QStringList{QStringLiteral("--ports"), simPorts->path(), QStringLiteral("--com"),
                                    QString::number(TestCom)} +
                        *sensorArguments)) {
            why = QStringLiteral("the simulated sensor did not start");
            return false;
        }
        if (!tap->attachSensor(sim->device)) {
            why = QStringLiteral("cannot open the simulated sensor's %1").arg(sim->device);
            return false;
        }
    }
    if (!desktop.pointCom(TestCom, tap->devicePath())) {
        why = QStringLiteral("cannot point COM%1 at %2").arg(TestCom).arg(tap->devicePath());
        return false;
    }
    return true;
}

ProgramWindow* WineFixture::startProgram(const QString& folderName, const QByteArray* settings) {
    const QString folder = desktop.programFolder(folderName);
    if (folder.isEmpty()) {
        why = QStringLiteral("cannot copy the program folder");
        return nullptr;
    }
    if (settings) {
        // A short write counts as failure too. The file closes at the end of this block, so the
        // settings are on disk before the program starts.
        QFile file(folder + QStringLiteral("/comm.set"));
        if (!file.open(QIODevice::WriteOnly) || file.write(*settings) != settings->size()) {
            why = QStringLiteral("cannot write comm.set");
            return nullptr;
        }
    }
    // Stored before it is started, so endCase also stops a program whose window never came.
    programs.push_back(std::make_unique<ProgramWindow>(desktop, *places, folder));
    if (!programs.back()->start(&why))
        return nullptr;
    return programs.back().get();
}

ProgramWindow* WineFixture::openAt9600(const QString& folderName, const QStringList* sensorArguments) {
    if (!startLine(sensorArguments))
        return nullptr;
    const QByteArray settings = "4,9600\r\n";
    ProgramWindow* program = startProgram(folderName, &settings);
    if (!program)
        return nullptr;
    // A window alone does not show that the port is open, so the line's own rate is polled: 200
    // tries, 100 ms apart, about 20 seconds.
    for (int waited = 0; waited < 20000; waited += 100) {
        if (LineSettingsOf(tap->devicePath()).baudRate == 9600)
            return program;
        QTest::qWait(100);
    }
    why = QStringLiteral("the program did not open COM%1 at 9600 baud").arg(TestCom);
    return nullptr;
}

} // namespace t7k5::test
