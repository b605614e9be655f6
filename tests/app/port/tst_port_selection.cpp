// Choosing a port in the port list and "保存设置", over real pseudo-terminals.
#include "DropDownList.h"
#include "FormFixture.h"
#include "PortSelection.h"
#include "SettingsFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <memory>

using namespace t7k5;
using t7k5::test::FormFixture;
using t7k5::test::PortMap;
using t7k5::test::PtyPeer;

namespace {

// The first two texts are compared in full, the third only as a beginning, because the reason for
// the failure follows it.
const QString Saved = QStringLiteral("串口设置保存成功");
const QString PickAPort = QStringLiteral("请选择端口");
const QString SaveFailedPrefix = QStringLiteral("串口设置保存失败：");

// A file that cannot be opened gives a marker instead of empty bytes, so a failed comparison shows
// the cause and a missing file does not pass for an empty one.
QByteArray contentOf(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return "<unreadable>";
    return file.readAll();
}

// Truncates what was there and reports a short write as failure, so a test does not go on with
// half of its starting file.
bool putFile(const QString& path, const QByteArray& content) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

// Selects list entries without running any handler: the test calls the handler it exercises.
// No entry (-1) leaves the list as it stands at design time, showing its design text.
void pickPort(FormFixture& fx, int index) {
    if (index < 0)
        fx.controls.Combo1->showDesignText(QStringLiteral("COM4"));
    else
        fx.controls.Combo1->setCurrentIndex(index);
}
// The rate list's counterpart of pickPort. With -1 the list shows 19200 but has no entry selected;
// the save test expects 4800 in that case, so the shown text must not be taken for a choice.
void pickRate(FormFixture& fx, int index) {
    if (index < 0)
        fx.controls.Combo2->showDesignText(QStringLiteral("19200"));
    else
        fx.controls.Combo2->setCurrentIndex(index);
}

// True when the port really is open on the peer: a byte sent reaches it.
bool reaches(FormFixture& fx, PtyPeer& peer) {
    // Bytes left from earlier steps are dropped first, so the comparison sees the one byte sent
    // here and nothing else.
    peer.takeReceived();
    fx.port.Output(QByteArray("\x5A", 1));
    return peer.waitForBytes(1) && peer.takeReceived() == QByteArray("\x5A", 1);
}

// True when nothing holds the device any more: another component can open it.
bool freeToOpen(const QString& device) {
    // Uses a map and a SerialPort of its own, so the fixture's port and settings stay as they are.
    // Number 1 has a meaning only within this map and need not match the number the form uses for
    // the device.
    PortMap map;
    if (!map.link(1, device))
        return false;
    SerialPort other{PortNames(map.path())};
    other.setCommPort(1);
    other.setPortOpen(true);
    return other.PortOpen();
}

} // namespace

// Qt Test runs the private slots as tests, and a slot ending in _data supplies the rows for the
// slot of the same name. The tests build their own FormFixture, so nothing carries over between
// them. They set up the lists, then call Combo1_Click for a port choice or cmdCom_Click for a
// save, and check the port, the shared state, the message boxes and the file.
class PortSelectionTest : public QObject {
    Q_OBJECT
private slots:
    void openOnCommSetsThresholdAndByteInput();
    void choosingAPortOpensItAtTheStoredRate_data();
    void choosingAPortOpensItAtTheStoredRate();
    void rateListAloneChangesNothing();
    void choosingCom2WhileCom1IsOpen();
    void choosingTheOpenPortReopensIt();
    void choosingAHeldPortSaysNothing();
    void choosingAMissingPortSaysNothing();
    void choosingWithNoEntryAsksForAPort();
    void saveWritesTheFileAndReopens_data();
    void saveWritesTheFileAndReopens();
    void saveReplacesTheOldFile();
    void saveWithAHeldPortStillSaves();
    void saveWithNoPortEntryAsksForAPort();
    void failedSaveSaysSo_data();
    void failedSaveSaysSo();
};

void PortSelectionTest::openOnCommSetsThresholdAndByteInput() {
    FormFixture fx;
    // Both properties start away from the expected values, so the checks pass only if OpenOnComm
    // really sets them.
    fx.port.setRThreshold(15);
    fx.port.setInputMode(0);
    OpenOnComm(fx.form);
    QCOMPARE(fx.port.RThreshold(), int16_t{1});
    QCOMPARE(fx.port.InputMode(), 1);
    QVERIFY(fx.boxes.shown.empty());
}

// Entries count from 0 and port numbers from 1, so entry 2 is COM3. The rows take in the first
// entry, 0, and entry 15 for COM16.
void PortSelectionTest::choosingAPortOpensItAtTheStoredRate_data() {
    QTest::addColumn<int>("entry");
    QTest::addColumn<int>("rate");
    QTest::newRow("COM3 at 9600") << 2 << 9600;
    QTest::newRow("COM1 at 4800") << 0 << 4800;
    QTest::newRow("COM16 at 19200") << 15 << 19200;
    QTest::newRow("COM4 at 14400") << 3 << 14400;
}

void PortSelectionTest::choosingAPortOpensItAtTheStoredRate() {
    QFETCH(int, entry);
    QFETCH(int, rate);
    FormFixture fx;
    PtyPeer peer;
    // The link must exist before the click, because the handler opens the port at once. For the
    // row with entry 15 this links number 16, and the port must then report "19200,N,8,1".
    QVERIFY(fx.portMap.link(entry + 1, peer.slavePath()));
    fx.state.CommRate = static_cast<int16_t>(rate);
    // Starts at 0 so that the 1 found later proves that the port choice set it.
    fx.port.setRThreshold(0);
    pickPort(fx, entry);
    Combo1_Click(fx.form);
    QVERIFY(fx.port.PortOpen());
    QCOMPARE(fx.port.deviceName(), peer.slavePath());
    QCOMPARE(fx.port.lineBaudRate(), rate);
    QCOMPARE(fx.port.Settings(), QStringLiteral("%1,N,8,1").arg(rate));
    QCOMPARE(int(fx.state.CommNum), entry + 1);
    QCOMPARE(int(fx.port.CommPort()), entry + 1);
    QCOMPARE(fx.port.RThreshold(), int16_t{1});
    QVERIFY(fx.state.CommOpened);
    QVERIFY(fx.boxes.shown.empty());
    QVERIFY(reaches(fx, peer));
    // Choosing a port writes no file.
    QVERIFY(!QFileInfo::exists(fx.form.settingsFilePath));
}

void PortSelectionTest::rateListAloneChangesNothing() {
    // "14400" chosen in the rate list: the next port choice still opens at the rate in force.
    FormFixture fx;
    // Two terminals are needed: the second choice must open a different device while keeping the
    // rate of the first.
    PtyPeer first;
    PtyPeer second;
    QVERIFY(fx.portMap.link(1, first.slavePath()));
    QVERIFY(fx.portMap.link(2, second.slavePath()));
    fx.state.CommRate = 9600;
    pickPort(fx, 0);
    Combo1_Click(fx.form);
    QVERIFY(fx.port.PortOpen());
    fx.controls.Combo2->selectEntry(2); // "14400": its Click runs nothing
    QCOMPARE(fx.controls.Combo2->currentText(), QString("14400"));
    pickPort(fx, 1);
    Combo1_Click(fx.form);
    QVERIFY(fx.port.PortOpen());
    QCOMPARE(fx.port.lineBaudRate(), 9600);
    QCOMPARE(int(fx.state.CommRate), 9600);
    QVERIFY(!QFileInfo::exists(fx.form.settingsFilePath));
    QVERIFY(reaches(fx, second));
}

void PortSelectionTest::choosingCom2WhileCom1IsOpen() {
    FormFixture fx;
    PtyPeer com1;
    PtyPeer com2;
    QVERIFY(fx.openPortTo(com1, 1, 19200));
    QVERIFY(fx.portMap.link(2, com2.slavePath()));
    // Proves that freeToOpen notices a held device; without this the later check that COM1 was
    // released would show nothing.
    QVERIFY(!freeToOpen(com1.slavePath()));
    pickPort(fx, 1);
    Combo1_Click(fx.form);
    QCOMPARE(int(fx.state.CommNum), 2);
    QVERIFY(fx.port.PortOpen());
    QCOMPARE(fx.port.deviceName(), com2.slavePath());
    QCOMPARE(fx.port.lineBaudRate(), 19200);
    QVERIFY(freeToOpen(com1.slavePath())); // COM1 was closed
    QVERIFY(reaches(fx, com2));
    // Gives a stray byte time to reach the old port; checked at once, the empty result could
    // merely be too early.
    QTest::qWait(100);
    QVERIFY(com1.received().isEmpty());
    QVERIFY(fx.boxes.shown.empty());
}

void PortSelectionTest::choosingTheOpenPortReopensIt() {
    // The port is closed and opened again: bytes waiting in it are lost.
    FormFixture fx;
    PtyPeer peer;
    QVERIFY(fx.openPortTo(peer, 4, 9600));
    fx.port.setRThreshold(0);
    peer.write("\x01\x02\x03");
    // The three bytes must be in the buffer before the port is chosen again. Otherwise the count
    // of 0 afterwards could mean that they had not arrived yet, not that reopening discarded them.
    QVERIFY(QTest::qWaitFor([&] { return fx.port.InBufferCount() == 3; }, 3000));
    pickPort(fx, 3);
    Combo1_Click(fx.form);
    QVERIFY(fx.port.PortOpen());
    QCOMPARE(fx.port.InBufferCount(), 0);
    QCOMPARE(fx.port.RThreshold(), int16_t{1});
    QCOMPARE(int(fx.state.CommNum), 4);
}

void PortSelectionTest::choosingAHeldPortSaysNothing() {
    FormFixture fx;
    PtyPeer peer;
    PortMap otherMap;
    // A second map leads to the same terminal, so a SerialPort in this process can play the other
    // program that holds the device.
    QVERIFY(otherMap.link(3, peer.slavePath()));
    SerialPort otherProgram{PortNames(otherMap.path())};
    otherProgram.setCommPort(3);
    otherProgram.setPortOpen(true);
    QVERIFY(otherProgram.PortOpen());

    QVERIFY(fx.portMap.link(3, peer.slavePath()));
    fx.state.CommRate = 9600;
    // Set to false so that the later true comes from the handler. CommOpened becomes true even
    // though the open fails, so code that needs to know whether the port is usable has to ask
    // PortOpen.
    fx.state.CommOpened = false;
    fx.port.setRThreshold(0);
    pickPort(fx, 2);
    Combo1_Click(fx.form);
    QVERIFY(!fx.port.PortOpen());
    QVERIFY(fx.boxes.shown.empty());
    QVERIFY(fx.state.CommOpened);
    QCOMPARE(int(fx.state.CommNum), 3);
    QCOMPARE(fx.port.RThreshold(), int16_t{1}); // OpenOnComm ran all the same
    // The failure is not lost: no box appears, but the port keeps the error text.
    QVERIFY(!fx.port.lastError().isEmpty());
}

void PortSelectionTest::choosingAMissingPortSaysNothing() {
    FormFixture fx;
    QTemporaryDir devices;
    // The folder exists but holds no such device, so opening fails because the path is missing and
    // not because another program has it.
    QVERIFY(fx.portMap.link(5, devices.filePath("ttyUSB0")));
    fx.state.CommRate = 9600;
    pickPort(fx, 4);
    Combo1_Click(fx.form);
    QVERIFY(!fx.port.PortOpen());
    QVERIFY(fx.boxes.shown.empty());
    QVERIFY(fx.state.CommOpened);
    QCOMPARE(int(fx.state.CommNum), 5);
}

void PortSelectionTest::choosingWithNoEntryAsksForAPort() {
    FormFixture fx;
    PtyPeer peer;
    // The port is open beforehand to show that choosing without an entry still closes it: the old
    // port is given up although no new one replaces it.
    QVERIFY(fx.openPortTo(peer, 4, 9600));
    fx.state.CommNum = 4;
    pickPort(fx, -1);
    QCOMPARE(fx.controls.Combo1->ListIndex(), -1);
    Combo1_Click(fx.form);
    QVERIFY(!fx.port.PortOpen());
    // QCOMPARE leaves the test function when it fails, so the accesses to shown[0] below are
    // reached only when there is a box.
    QCOMPARE(fx.boxes.shown.size(), size_t(1));
    QCOMPARE(fx.boxes.shown[0].text, PickAPort);
    QVERIFY(fx.boxes.shown[0].title.isEmpty());
    QVERIFY(!fx.boxes.shown[0].exclamation);
    QVERIFY(fx.state.CommOpened); // keeps its value
    QCOMPARE(int(fx.state.CommNum), 4);
    QVERIFY(freeToOpen(peer.slavePath()));
}

// The file column is the exact content expected: port number, comma, rate, then CR and LF. Port
// entry 2 with rate entry 1 gives "3,9600". Rate entries 0 to 3 stand for 4800, 9600, 14400 and
// 19200, and a rate entry of -1 has to fall back to 4800.
void PortSelectionTest::saveWritesTheFileAndReopens_data() {
    QTest::addColumn<int>("portEntry");
    QTest::addColumn<int>("rateEntry");
    QTest::addColumn<int>("rate");
    QTest::addColumn<QByteArray>("file");
    QTest::newRow("COM3 and 9600") << 2 << 1 << 9600 << QByteArray("3,9600\r\n");
    QTest::newRow("COM3 and no rate") << 2 << -1 << 4800 << QByteArray("3,4800\r\n");
    QTest::newRow("COM4 and 19200") << 3 << 3 << 19200 << QByteArray("4,19200\r\n");
    QTest::newRow("COM16 and 14400") << 15 << 2 << 14400 << QByteArray("16,14400\r\n");
    QTest::newRow("COM1 and 4800") << 0 << 0 << 4800 << QByteArray("1,4800\r\n");
}

void PortSelectionTest::saveWritesTheFileAndReopens() {
    QFETCH(int, portEntry);
    QFETCH(int, rateEntry);
    QFETCH(int, rate);
    QFETCH(QByteArray, file);
    FormFixture fx;
    PtyPeer before;
    PtyPeer peer;
    // The port runs somewhere else at another rate before the save.
    QVERIFY(fx.openPortTo(before, portEntry == 0 ? 2 : 1, 9600 == rate ? 19200 : 9600));
    QVERIFY(fx.portMap.link(portEntry + 1, peer.slavePath()));
    fx.port.setRThreshold(15);
    pickPort(fx, portEntry);
    pickRate(fx, rateEntry);
    cmdCom_Click(fx.form);

    QCOMPARE(contentOf(fx.form.settingsFilePath), file);
    QVERIFY(fx.port.PortOpen());
    QCOMPARE(fx.port.deviceName(), peer.slavePath());
    QCOMPARE(fx.port.lineBaudRate(), rate);
    QCOMPARE(int(fx.state.CommNum), portEntry + 1);
    QCOMPARE(int(fx.state.CommRate), rate);
    QVERIFY(fx.state.CommOpened);
    QCOMPARE(fx.port.RThreshold(), int16_t{1});
    QCOMPARE(fx.boxes.shown.size(), size_t(1));
    QCOMPARE(fx.boxes.shown[0].text, Saved);
    QCOMPARE(fx.boxes.shown[0].title, QString("系统提示"));
    QVERIFY(!fx.boxes.shown[0].exclamation);
    QVERIFY(reaches(fx, peer));
    QVERIFY(freeToOpen(before.slavePath()));
    // What start-up will read back.
    const StoredSettings read = ReadSettingsFile(fx.form.settingsFilePath);
    QCOMPARE(int(read.CommNum), portEntry + 1);
    QCOMPARE(int(read.CommRate), rate);
}

void PortSelectionTest::saveReplacesTheOldFile() {
    FormFixture fx;
    PtyPeer peer;
    // The old content is longer than the new, so a write that did not cut the file would leave
    // part of the second line behind and fail the comparison.
    QVERIFY(putFile(fx.form.settingsFilePath, "5,0\r\nand an older second line\r\n"));
    QVERIFY(fx.portMap.link(5, peer.slavePath()));
    pickPort(fx, 4);
    pickRate(fx, 3);
    cmdCom_Click(fx.form);
    QCOMPARE(contentOf(fx.form.settingsFilePath), QByteArray("5,19200\r\n"));
    QCOMPARE(fx.boxes.texts(), QStringList{Saved});
}

void PortSelectionTest::saveWithAHeldPortStillSaves() {
    // Opening fails without a word; the save goes on, writes the file and says it saved.
    FormFixture fx;
    PtyPeer peer;
    PortMap otherMap;
    QVERIFY(otherMap.link(2, peer.slavePath()));
    SerialPort otherProgram{PortNames(otherMap.path())};
    otherProgram.setCommPort(2);
    otherProgram.setPortOpen(true);
    QVERIFY(otherProgram.PortOpen());
    QVERIFY(fx.portMap.link(2, peer.slavePath()));
    pickPort(fx, 1);
    pickRate(fx, 1);
    cmdCom_Click(fx.form);
    QVERIFY(!fx.port.PortOpen());
    QVERIFY(fx.state.CommOpened);
    QCOMPARE(contentOf(fx.form.settingsFilePath), QByteArray("2,9600\r\n"));
    // Comparing the whole list also proves that no further box told of the failed opening.
    QCOMPARE(fx.boxes.texts(), QStringList{Saved});
}

void PortSelectionTest::saveWithNoPortEntryAsksForAPort() {
    FormFixture fx;
    PtyPeer peer;
    // Kept in a variable because the same bytes are the expected content at the end: a refused
    // save must leave the file untouched.
    const QByteArray old = "4,9600\r\n";
    QVERIFY(putFile(fx.form.settingsFilePath, old));
    QVERIFY(fx.openPortTo(peer, 4, 9600));
    fx.state.CommRate = 9600;
    pickPort(fx, -1);
    // Entry 3 is 19200, unlike the 9600 in force, so a handler that read the rate too early would
    // be caught by the CommRate check.
    pickRate(fx, 3);
    cmdCom_Click(fx.form);
    QVERIFY(!fx.port.PortOpen());
    QVERIFY(freeToOpen(peer.slavePath()));
    QCOMPARE(fx.boxes.shown.size(), size_t(1));
    QCOMPARE(fx.boxes.shown[0].text, PickAPort);
    QVERIFY(fx.boxes.shown[0].title.isEmpty());
    QVERIFY(!fx.boxes.shown[0].exclamation);
    QCOMPARE(contentOf(fx.form.settingsFilePath), old);
    QCOMPARE(int(fx.state.CommRate), 9600); // the rate list is not read before the port check
    QVERIFY(fx.state.CommOpened);
}

// Two ways to make the write fail: the parent folder does not exist, or the file's own name is
// already taken by a folder.
void PortSelectionTest::failedSaveSaysSo_data() {
    QTest::addColumn<QString>("where"); // relative to the settings folder
    QTest::addColumn<bool>("nameIsAFolder");
    QTest::newRow("folder missing") << QString("missing/comm.set") << false;
    QTest::newRow("comm.set is a folder") << QString("comm.set") << true;
}

void PortSelectionTest::failedSaveSaysSo() {
    QFETCH(QString, where);
    QFETCH(bool, nameIsAFolder);
    FormFixture fx;
    PtyPeer peer;
    fx.form.settingsFilePath = fx.settingsDir.filePath(where);
    if (nameIsAFolder) {
        QVERIFY(QDir(fx.settingsDir.path()).mkdir(where));
        // A file inside keeps the folder from being empty, and reading it back at the end shows
        // that the failed save did not clear or replace the folder.
        QVERIFY(putFile(fx.form.settingsFilePath + "/kept", "kept"));
    }
    QVERIFY(fx.portMap.link(3, peer.slavePath()));
    pickPort(fx, 2);
    pickRate(fx, 1);
    cmdCom_Click(fx.form);

    QCOMPARE(fx.boxes.shown.size(), size_t(1));
    const MessageBox& box = fx.boxes.shown[0];
    QVERIFY2(box.text.startsWith(SaveFailedPrefix), qPrintable(box.text));
    // A text as long as the prefix would mean that no reason was given.
    QVERIFY2(box.text.size() > SaveFailedPrefix.size(), "the reason follows the message");
    QVERIFY(box.text.contains(QDir::toNativeSeparators(fx.form.settingsFilePath)));
    QCOMPARE(box.title, QString("系统提示"));
    QVERIFY(box.exclamation);
    QVERIFY(!fx.boxes.texts().contains(Saved));
    // The port was opened before the write, and stays open.
    QVERIFY(fx.port.PortOpen());
    QCOMPARE(fx.port.lineBaudRate(), 9600);
    QVERIFY(fx.state.CommOpened);
    // The chosen rate stays in force for this run although it could not be stored.
    QCOMPARE(int(fx.state.CommRate), 9600);
    if (nameIsAFolder) {
        QVERIFY(QFileInfo(fx.form.settingsFilePath).isDir());
        QCOMPARE(contentOf(fx.form.settingsFilePath + "/kept"), QByteArray("kept"));
    } else {
        QVERIFY(!QFileInfo::exists(fx.form.settingsFilePath));
    }
}

// Supplies the application object that the form's controls and the timed waits rely on.
QTEST_MAIN(PortSelectionTest)
#include "tst_port_selection.moc"
