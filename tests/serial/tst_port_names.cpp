// From the window's port number to the device that is opened: the port map and its defaults.
#include "PortNames.h"
#include "PtyPeer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#if !defined(Q_OS_WIN)
#include <unistd.h>
#endif

using namespace t7k5;
using t7k5::test::PtyPeer;

namespace {

// Sets or clears an environment variable for one test and puts the old value back afterwards.
class EnvironmentOverride {
public:
    // The three members read the old state before the body changes it. A null value clears the
    // variable, while a pointer to an empty array still goes through qputenv, so a test can ask
    // for "empty" and "unset" apart.
    EnvironmentOverride(const char* name, const QByteArray* value)
        : name_(name), had_(qEnvironmentVariableIsSet(name)), old_(qgetenv(name)) {
        if (value)
            qputenv(name, *value);
        else
            qunsetenv(name);
    }
    // A failing QCOMPARE returns from the test at once, so putting the old value back here, and
    // not at the end of the test, covers that path too.
    ~EnvironmentOverride() {
        if (had_)
            qputenv(name_, old_);
        else
            qunsetenv(name_);
    }

private:
    // The pointer is kept, not the text, so the name must outlive this object; a string literal
    // does.
    const char* name_;
    // qgetenv gives an empty array both for an empty and for an unset variable. This flag tells
    // the two apart when the old state is put back.
    bool had_;
    QByteArray old_;
};

} // namespace

class PortNamesTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs a slot once per row of the slot that has the same name plus _data, so the two
    // must be renamed together.
    void portMapFolder_data();
    void portMapFolder();
    void noDeviceBelowPortOne();
#if defined(Q_OS_WIN)
    void windowsNamesTheComPort();
#else
    void portWithoutLinkIsTtyS_data();
    void portWithoutLinkIsTtyS();
    void linkResolvesToItsDevice();
    void relativeLinkResolvesToItsDevice();
    void chainOfLinksResolvesToTheLastDevice();
    void linkToAPseudoTerminal();
    void danglingLinkNamesItsTarget();
    void plainFileIsNoLink();
    void linkNamingANetworkLine_data();
    void linkNamingANetworkLine();
#endif
};

// The empty and the unset variable both lead to the default, "ports" under the program folder:
// "/opt/t7k5" gives "/opt/t7k5/ports". The rows differ in set, since value is empty in both.
void PortNamesTest::portMapFolder_data() {
    QTest::addColumn<bool>("set");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QString>("expected");
    QTest::newRow("variable set") << true << QByteArray("/srv/t7k5/ports") << QString("/srv/t7k5/ports");
    QTest::newRow("variable empty") << true << QByteArray() << QString("/opt/t7k5/ports");
    QTest::newRow("variable unset") << false << QByteArray() << QString("/opt/t7k5/ports");
}

void PortNamesTest::portMapFolder() {
    QFETCH(bool, set);
    QFETCH(QByteArray, value);
    QFETCH(QString, expected);
    EnvironmentOverride env("T7K5_PORTS_DIR", set ? &value : nullptr);
    QCOMPARE(PortNames::defaultPortMapDir("/opt/t7k5"), expected);
}

// Ports count from 1 and the Linux default subtracts one, so port 0 would come to number -1. An
// empty name is expected instead.
void PortNamesTest::noDeviceBelowPortOne() {
    const PortNames names(QDir::tempPath());
    QVERIFY(names.deviceFor(0).isEmpty());
    QVERIFY(names.deviceFor(-4).isEmpty());
}

#if defined(Q_OS_WIN)
// Here the number goes into the name unshifted, 16 giving "COM16", and the map folder leaves no
// trace in the result.
void PortNamesTest::windowsNamesTheComPort() {
    const PortNames names(QStringLiteral("C:/t7k5/ports"));
    QCOMPARE(names.deviceFor(1), QString("COM1"));
    QCOMPARE(names.deviceFor(16), QString("COM16"));
}
#else
// Device numbers start at 0 and ports at 1: port 4 is expected at ttyS3, port 16 at ttyS15.
void PortNamesTest::portWithoutLinkIsTtyS_data() {
    QTest::addColumn<bool>("emptyMap");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("device");
    QTest::newRow("COM1") << false << 1 << QString("/dev/ttyS0");
    QTest::newRow("COM4") << false << 4 << QString("/dev/ttyS3");
    QTest::newRow("COM16") << false << 16 << QString("/dev/ttyS15");
    QTest::newRow("no map folder, COM2") << true << 2 << QString("/dev/ttyS1");
}

void PortNamesTest::portWithoutLinkIsTtyS() {
    QFETCH(bool, emptyMap);
    QFETCH(int, port);
    QFETCH(QString, device);
    QTemporaryDir map;
    // Links for other ports do not count.
    QVERIFY(QFile::link("/dev/null", map.filePath(QString("com%1").arg(port + 1))));
    // An empty path stands for having no map folder. The link made above still exists on disk
    // then, but nothing points to it.
    const PortNames names(emptyMap ? QString() : map.path());
    QCOMPARE(names.deviceFor(port), device);
}

// A plain file plays the device, because a canonical path exists just for something that is there.
// The expected side is made canonical too, as the temporary folder may itself be reached through a
// link.
void PortNamesTest::linkResolvesToItsDevice() {
    QTemporaryDir map;
    QTemporaryDir devices;
    const QString device = devices.filePath("ttyUSB0");
    QFile file(device);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    QVERIFY(QFile::link(device, map.filePath("com4")));
    const PortNames names(map.path());
    QCOMPARE(names.deviceFor(4), QFileInfo(device).canonicalFilePath());
    QCOMPARE(names.portMapDir(), map.path());
}

// The target counts from the folder that holds the link, not from the working directory:
// ports/../dev/ttyACM1 is dev/ttyACM1 under root.
void PortNamesTest::relativeLinkResolvesToItsDevice() {
    QTemporaryDir root;
    QVERIFY(QDir(root.path()).mkpath("ports"));
    QVERIFY(QDir(root.path()).mkpath("dev"));
    QFile file(root.filePath("dev/ttyACM1"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    QVERIFY(QFile::link("../dev/ttyACM1", root.filePath("ports/com2")));
    const PortNames names(root.filePath("ports"));
    QCOMPARE(names.deviceFor(2), QFileInfo(root.filePath("dev/ttyACM1")).canonicalFilePath());
}

void PortNamesTest::chainOfLinksResolvesToTheLastDevice() {
    // com6 -> by-id/adapter -> ../ttyUSB9, as a link to /dev/serial/by-id/... would be.
    QTemporaryDir map;
    QTemporaryDir devices;
    QVERIFY(QDir(devices.path()).mkpath("by-id"));
    QFile file(devices.filePath("ttyUSB9"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    // Relative to by-id, so one step up lands on the ttyUSB9 created above. The outer link below
    // is absolute, which puts both kinds into one chain.
    QVERIFY(QFile::link("../ttyUSB9", devices.filePath("by-id/adapter")));
    QVERIFY(QFile::link(devices.filePath("by-id/adapter"), map.filePath("com6")));
    const PortNames names(map.path());
    QCOMPARE(names.deviceFor(6), QFileInfo(devices.filePath("ttyUSB9")).canonicalFilePath());
}

void PortNamesTest::linkToAPseudoTerminal() {
    PtyPeer peer;
    QVERIFY(peer.isValid());
    QTemporaryDir map;
    QVERIFY(QFile::link(peer.slavePath(), map.filePath("com7")));
    const PortNames names(map.path());
    QCOMPARE(names.deviceFor(7), peer.slavePath());
}

// The target is not created, so it has no canonical path. The name must then come from the link's
// own text, and not fall back to /dev/ttyS7.
void PortNamesTest::danglingLinkNamesItsTarget() {
    QTemporaryDir map;
    QTemporaryDir devices;
    const QString gone = devices.filePath("ttyUSB3");
    QVERIFY(QFile::link(gone, map.filePath("com8")));
    const PortNames names(map.path());
    QCOMPARE(names.deviceFor(8), gone);
}

// An entry with the right name counts just when it is a link. This one is passed over, and port 5
// gets its default, ttyS4.
void PortNamesTest::plainFileIsNoLink() {
    QTemporaryDir map;
    QFile file(map.filePath("com5"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    const PortNames names(map.path());
    QCOMPARE(names.deviceFor(5), QString("/dev/ttyS4"));
    QVERIFY(names.networkLineFor(5).isEmpty());
}

// A link whose target is a network line's name: the name as it was written, never followed; a link to
// a device, or to a path that merely holds "://" further on, names none.
void PortNamesTest::linkNamingANetworkLine_data() {
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("network");
    QTest::newRow("Modbus TCP") << QString("tcp://192.0.2.7:502") << true;
    QTest::newRow("Modbus TCP, default port") << QString("tcp://gateway.local") << true;
    QTest::newRow("RTU over TCP") << QString("rtu+tcp://[::1]:4001") << true;
    QTest::newRow("another scheme, refused later on open") << QString("ftp://192.0.2.7") << true;
    QTest::newRow("a device") << QString("/dev/null") << false;
    // The text before "://" holds a slash here, so it is a path and no scheme, although it
    // contains the same three characters as the rows above.
    QTest::newRow("a path with :// inside") << QString("/tmp/a://b") << false;
    QTest::newRow("a relative path") << QString("by-id/usb-tcp") << false;
}

void PortNamesTest::linkNamingANetworkLine() {
    QFETCH(QString, target);
    QFETCH(bool, network);
    QTemporaryDir map;
    // The target as it is given: a Qt link would clean the two slashes into one.
    QCOMPARE(::symlink(target.toUtf8().constData(), map.filePath("com9").toUtf8().constData()), 0);
    const PortNames names(map.path());
    // An empty answer is how networkLineFor says that the port has no network line.
    QCOMPARE(names.networkLineFor(9), network ? target : QString());
    // For a network line, deviceFor must hand back the same text unchanged, without trying to
    // resolve it as a file.
    if (network)
        QCOMPARE(names.deviceFor(9), target);
    QVERIFY(names.networkLineFor(8).isEmpty()); // no link at all
}
#endif

// The tests run under QCoreApplication, so they need no display.
QTEST_GUILESS_MAIN(PortNamesTest)
#include "tst_port_names.moc"
