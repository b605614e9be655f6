// Bad input never reaches the line: t7k5-cli with a scripted peer on COM4, the bytes on the line
// checked after every refused command line, beside command lines that do send.
#include "CliProcess.h"
#include "HexBytes.h"
#include "PortMap.h"
#include "PtyPeer.h"

#include <QTemporaryDir>
#include <QTest>

using namespace t7k5::test;

// Runs one table of command lines through one test body, each against a new peer that records what
// arrives and is given no replies to send. Exit code 1 marks a command that sent its frames and
// got no answer, 2 a command line refused with nothing sent. The comparison covers all the bytes
// received, so a missing, extra or repeated frame fails as well as a wrong one.
class CliLineFaultsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void onlyGoodInputGoesOnTheLine_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QByteArray>("sent"); // hex of what must be on the line
        // No retries, so each query is on the line once; a retry would add a second copy to the
        // bytes compared. The short time-out keeps the unanswered commands quick.
        const QStringList quick{"--timeout", "50", "--retries", "0"};
        // Command lines that send, so that the check of the line can fail.
        QTest::newRow("read sends its query")
            << QStringList{"read"} + quick << 1 << "time-out" << QByteArray("64 03 00 00 00 05 8C 3C");
        // -10 goes out as 65536 - 10 = 65526 = FFF6, to register 0A0D with function 06; the last
        // two bytes are the CRC. No read follows a write that got no reply.
        QTest::newRow("set 7 -10 sends its write")
            << QStringList{"set", "7", "-10", "--address", "2"} + quick << 1 << "not written"
            << QByteArray("02 06 0A 0D FF F6 DA 54");
        QTest::newRow("set 7 10") << QStringList{"set", "7", "10", "--address", "2"} + quick << 1
                                  << "not written" << QByteArray("02 06 0A 0D 00 0A 9B E5");
        // Needs no --address: the frame goes to 250, which is the FA at its start.
        QTest::newRow("address sends the query")
            << QStringList{"address"} + quick << 1
            << "the address query (broadcast 250) got no answer within 50 ms"
            << QByteArray("FA 25 02 00 00 01 99 FE");
        // Three frames: a read at the new address 2, the write of 2 to register 0B00 at the old
        // address 100 (64), and a read at 2 again. Silence on the first read lets the change go
        // on; silence on the last one is the failure reported, although the write got no reply
        // either.
        QTest::newRow("set-address 2 at 100")
            << QStringList{"set-address", "2", "--address", "100", "--timeout", "50", "--retries", "0"} << 1
            << "does not answer at 2"
            << QByteArray("02 03 00 00 00 05 85 FA 64 06 0B 00 00 02 03 DA 02 03 00 00 00 05 85 FA");
        // Command lines refused before anything is opened or sent.
        QTest::newRow("value with a fraction")
            << QStringList{"set", "7", "65535.5"} << 2 << "not a whole number" << QByteArray();
        // Rounding comes before the range check: 65535.5 becomes 65536, one too many.
        QTest::newRow("value rounded out of range")
            << QStringList{"set", "7", "65535.5", "--round"} << 2 << "takes 0 to 65535" << QByteArray();
        QTest::newRow("value -65536")
            << QStringList{"set", "7", "-65536"} << 2 << "VALUE for row 7 takes 0 to 65535" << QByteArray();
        // The low 16 bits of -65535 are 0001, a valid register value, so only a check before the
        // cut to 16 bits can catch it.
        QTest::newRow("value -65535 (it wrapped to 0001)")
            << QStringList{"set", "7", "-65535"} << 2 << "VALUE for row 7 takes 0 to 65535" << QByteArray();
        QTest::newRow("value -40000 (it wrapped to 9C40)")
            << QStringList{"set", "7", "-40000"} << 2 << "VALUE for row 7 takes 0 to 65535" << QByteArray();
        QTest::newRow("value -1.5 (it went out as FFFE)")
            << QStringList{"set", "7", "-1.5"} << 2 << "give --round" << QByteArray();
        QTest::newRow("value 65536") << QStringList{"set", "7", "65536"} << 2 << "takes 0 to 65535"
                                     << QByteArray();
        QTest::newRow("signed row above 32767") << QStringList{"set", "23", "32768"} << 2
                                                << "row 23 (signed) takes -32768 to 32767" << QByteArray();
        QTest::newRow("signed row below -32768") << QStringList{"set", "23", "-32769"} << 2
                                                 << "row 23 (signed) takes -32768 to 32767" << QByteArray();
        QTest::newRow("gap too long")
            << QStringList{"read", "--gap", "10001"} << 2 << "--gap takes 0 to 10000 ms" << QByteArray();
        QTest::newRow("value not a number")
            << QStringList{"set", "7", "1,5"} << 2 << "VALUE takes a number" << QByteArray();
        QTest::newRow("hidden row") << QStringList{"set", "3", "1"} << 2 << "ROW takes 7 to 24"
                                    << QByteArray();
        QTest::newRow("row 25") << QStringList{"get", "25"} << 2 << "ROW takes 7 to 24" << QByteArray();
        // In Modbus a write to address 0 is meant for every slave and gets no reply.
        QTest::newRow("address 0 (broadcast)") << QStringList{"set", "7", "1", "--address", "0"} << 2
                                               << "--address takes one address" << QByteArray();
        QTest::newRow("address 300") << QStringList{"read", "--address", "300"} << 2
                                     << "--address takes one address" << QByteArray();
        QTest::newRow("new address 0")
            << QStringList{"set-address", "0"} << 2 << "NEW takes an address" << QByteArray();
        QTest::newRow("new address 248")
            << QStringList{"set-address", "248"} << 2 << "NEW takes an address" << QByteArray();
        QTest::newRow("bad baud") << QStringList{"read", "--baud", "9601"} << 2 << "--baud takes"
                                  << QByteArray();
        QTest::newRow("bad timeout") << QStringList{"read", "--timeout", "0"} << 2 << "--timeout takes"
                                     << QByteArray();
        QTest::newRow("interval too short")
            << QStringList{"poll", "--interval", "10"} << 2 << "--interval takes" << QByteArray();
        QTest::newRow("unknown option")
            << QStringList{"read", "--forse"} << 2 << "unknown option --forse" << QByteArray();
        // A known option on the wrong command gets its own message, unlike the misspelt one above.
        QTest::newRow("option of set-address")
            << QStringList{"read", "--force"} << 2 << "read does not take --force" << QByteArray();
        QTest::newRow("unknown command")
            << QStringList{"write", "7", "1"} << 2 << "no command \"write\"" << QByteArray();
        QTest::newRow("option of another command") << QStringList{"set", "7", "1", "--count", "2"} << 2
                                                   << "set does not take --count" << QByteArray();
    }
    void onlyGoodInputGoesOnTheLine() {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        QFETCH(QByteArray, sent);
        // New for each row, so received() holds the bytes of this command line alone.
        PtyPeer peer;
        PortMap map;
        QVERIFY(peer.isValid());
        QVERIFY(map.link(4, peer.slavePath()));
        const CliResult r = RunCli(arguments + QStringList{"--port", "COM4"}, map.path());
        QCOMPARE(r.exitCode, exitCode);
        QVERIFY2(r.err.contains(message), qPrintable(r.err));
        // A refused command line also points to the help on stderr and leaves stdout empty, so a
        // script reading the output gets no half result.
        if (exitCode == 2) {
            QVERIFY2(r.err.contains(QStringLiteral("Try 't7k5-cli")), qPrintable(r.err));
            QVERIFY(r.out.isEmpty());
        }
        // Gives late bytes time to arrive. Without the wait, the rows that expect an empty line
        // could pass before a wrongly sent frame was seen.
        QTest::qWait(50);
        QCOMPARE(SpacedHex(peer.received()), QString::fromLatin1(sent));
    }
};

QTEST_GUILESS_MAIN(CliLineFaultsTest)
#include "tst_cli_line_faults.moc"
