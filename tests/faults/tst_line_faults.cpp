// The real window against the simulated sensor on a bad line: corrupted, late, split, refused and
// foreign replies. Whatever arrives is dumped; a box only ever shows what a whole, right reply to
// the request that was sent says.
#include "DeviceAddress.h"
#include "FaultSupport.h"
#include "IdleTimer.h"
#include "MeasurementQuery.h"
#include "ParameterReads.h"
#include "ParameterWrite.h"
#include "StatusIndicator.h"
#include "WindowOnSim.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

using namespace t7k5;
using namespace t7k5::faults;

namespace {

// The dumps the received-data box shows, as they are written (the box is emptied by every request;
// that is not a dump).
struct DumpLog : QObject {
    explicit DumpLog(QPlainTextEdit* box) {
        connect(box, &QPlainTextEdit::textChanged, this, [this, box] {
            const QString text = box->toPlainText();
            if (!text.isEmpty())
                dumps << text;
        });
    }
    QStringList dumps;
};

QStringList MeasurementTexts(Controls& c) {
    QStringList texts;
    for (QLineEdit* box : c.txtValue)
        texts << box->text();
    return texts;
}

QStringList ParameterTexts(Controls& c) {
    QStringList texts;
    for (QLineEdit* box : c.txtsetValue)
        texts << box->text();
    return texts;
}

QStringList ExpectedMeasurementTexts(const QByteArray& reply) {
    QStringList texts;
    for (int k = 0; k < 5; ++k)
        texts << MeasurementText(reply, k);
    return texts;
}

} // namespace

class LineFaultsTest : public QObject {
    Q_OBJECT

    WindowOnSim w;

    // Runs one request and waits until the event count has gone up by one.
    bool oneEvent(const std::function<void()>& request) {
        const int32_t before = w.state().CommEventCount;
        request();
        return QTest::qWaitFor([&] { return w.state().CommEventCount > before; }, 3000);
    }

private Q_SLOTS:
    void cleanup() {
        w.stop();
        w.boxes.clear();
    }

    // One query after each reply, a tenth of the replies corrupted: a corrupted reply is dumped and
    // changes no box; a good one fills all five boxes with what it says.
    void corruptedRepliesNeverShowOneQueryAfterEachReply_data() {
        QTest::addColumn<QStringList>("simOptions");
        QTest::addColumn<int>("baud");
        QTest::newRow("9600, written at once") << QStringList{"--no-pacing", "--seed", "7"} << 9600;
        QTest::newRow("19200, paced") << QStringList{"--seed", "11"} << 19200;
    }
    void corruptedRepliesNeverShowOneQueryAfterEachReply() {
        QFETCH(QStringList, simOptions);
        QFETCH(int, baud);
        QVERIFY(w.start(QStringList{"--corrupt-rate", "0.1"} + simOptions, baud));
        BoxWatch watch(w.c(), w.state());
        QPlainTextEdit* dumpBox = w.c().txtState;

        int good = 0;
        int corrupted = 0;
        QByteArray lastGood;
        for (int cycle = 0; cycle < 80; ++cycle) {
            const QStringList before = MeasurementTexts(w.c());
            QVERIFY2(oneEvent([&] { comDoOnce_Click(w.form()); }), qPrintable(QString::number(cycle)));
            const auto reply = DumpBytes(dumpBox->toPlainText());
            QVERIFY(reply);
            // The dump shows the whole reply as it arrived: 15 bytes, good or not.
            QCOMPARE(reply->size(), 15);
            if (AnswersRead(*reply, SentBytes(w.state()))) {
                ++good;
                lastGood = *reply;
                QCOMPARE(MeasurementTexts(w.c()), ExpectedMeasurementTexts(*reply));
                QCOMPARE(w.c().status->front(), StatusImage::Connected);
            } else {
                ++corrupted;
                QVERIFY2(!CrcRight(*reply), qPrintable(dumpBox->toPlainText()));
                QCOMPARE(MeasurementTexts(w.c()), before);
                QCOMPARE(w.c().status->front(), StatusImage::Yellow);
            }
        }
        QVERIFY2(watch.violations.isEmpty(), qPrintable(watch.violations.join('\n')));
        QVERIFY(w.boxes.shown.empty());
        // The line really was noisy, and most replies still came through.
        QVERIFY2(corrupted >= 2, qPrintable(QString::number(corrupted)));
        QVERIFY2(good >= 60, qPrintable(QString::number(good)));
        QCOMPARE(MeasurementTexts(w.c()), ExpectedMeasurementTexts(lastGood));
    }

    // The same through the polling loop at 60 ms: every text a box takes is what the reply then in the
    // dump says, and that reply answers the query.
    void corruptedRepliesNeverShowWhilePolling() {
        QVERIFY(w.start({"--corrupt-rate", "0.1", "--seed", "5"}, 19200));
        BoxWatch watch(w.c(), w.state());
        DumpLog log(w.c().txtState);
        w.c().txtTimerSet->setText("60");
        cmdOneM_Click(w.form());
        QVERIFY(QTest::qWaitFor([&] { return w.c().lblCounter->text().toInt() > 50; }, 20000));
        cmdStopOnce_Click(w.form());
        QTest::qWait(200); // the reply to the last query

        int good = 0;
        int corrupted = 0;
        for (const QString& dump : log.dumps) {
            const auto reply = DumpBytes(dump);
            QVERIFY2(reply, qPrintable(dump));
            if (reply->size() == 15 && CrcRight(*reply))
                ++good;
            else
                ++corrupted;
        }
        QVERIFY2(watch.violations.isEmpty(), qPrintable(watch.violations.join('\n')));
        QVERIFY(w.boxes.shown.empty());
        QVERIFY2(corrupted >= 1, qPrintable(log.dumps.join('\n')));
        QVERIFY2(good >= 30, qPrintable(QString::number(good)));
        QVERIFY(watch.measurementChanges > 0);
    }

    // A reply that comes after the next request has gone out: the request dropped whatever had come
    // before it, and whatever comes after it is only decoded where it is a whole, right answer to it.
    void lateRepliesNeverLandInTheWrongBoxes_data() {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        // Where the second request's own reply may still come through whole after the late one, it is
        // decoded; the watch checks that it is then a right answer.
        QTest::addColumn<bool>("measurementsMayChange");
        QTest::addColumn<bool>("parametersMayChange");
        // A single reply (7 bytes) below the query's 15: it and the query's reply make one refused dump.
        QTest::newRow("single read, then query") << "single"
                                                 << "query" << false << false;
        QTest::newRow("query, then single read") << "query"
                                                 << "single" << false << true;
        QTest::newRow("batch read, then query") << "batch"
                                                << "query" << true << false;
        // The query's reply (15 bytes) below the batch read's 55: one refused dump, the rest left waiting.
        QTest::newRow("query, then batch read") << "query"
                                                << "batch" << false << false;
    }
    void lateRepliesNeverLandInTheWrongBoxes() {
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(bool, measurementsMayChange);
        QFETCH(bool, parametersMayChange);
        QVERIFY(w.start({"--late-ms", "150"}, 19200));
        BoxWatch watch(w.c(), w.state());
        DumpLog log(w.c().txtState);
        const QStringList measurements = MeasurementTexts(w.c());
        const QStringList parameters = ParameterTexts(w.c());
        const auto run = [this](const QString& which) {
            if (which == QLatin1String("query"))
                comDoOnce_Click(w.form());
            else if (which == QLatin1String("single"))
                cmdREADS_Click(w.form(), 7);
            else
                cmdReadRef_Click(w.form());
        };
        // Both go out before the first reply starts: the first one's reply is late for its request.
        run(first);
        run(second);
        QVERIFY(QTest::qWaitFor([&] { return w.state().CommEventCount > 0; }, 3000));
        QTest::qWait(400); // the rest of both replies

        QVERIFY2(watch.violations.isEmpty(), qPrintable(watch.violations.join('\n')));
        QVERIFY(w.boxes.shown.empty());
        QVERIFY(!log.dumps.isEmpty());
        if (!measurementsMayChange) {
            QCOMPARE(MeasurementTexts(w.c()), measurements);
            QCOMPARE(watch.measurementChanges, 0);
        }
        if (!parametersMayChange) {
            QCOMPARE(ParameterTexts(w.c()), parameters);
            QCOMPARE(watch.parameterChanges, 0);
        }
        // The late reply of the first request is in the first dump.
        const auto firstDump = DumpBytes(log.dumps.first());
        QVERIFY(firstDump && firstDump->size() >= 3);
        const int lateByteCount = first == QLatin1String("query")   ? 10
                                  : first == QLatin1String("batch") ? 50
                                                                    : 2;
        QCOMPARE(Byte(*firstDump, 2), lateByteCount);
    }

    // Two single reads of different rows have replies of the same shape: nothing in a read reply says
    // which register it holds. When the first reply comes after the second read went out, it lands in
    // the second row.
    void lateSingleReadGoesToTheRowThatAskedForIt() {
        QVERIFY(w.start({"--late-ms", "400"}, 19200));
        // Give the two rows values that tell them apart.
        w.c().txtsetValue[7]->setText("1111");
        QVERIFY(oneEvent([&] { cmdSet_Click(w.form(), 7); }));
        QTest::qWait(50);
        w.c().txtsetValue[8]->setText("2222");
        QVERIFY(oneEvent([&] { cmdSet_Click(w.form(), 8); }));
        QTest::qWait(50);

        QStringList row8Texts;
        connect(w.c().txtsetValue[8], &QLineEdit::textChanged, this,
                [&row8Texts](const QString& text) { row8Texts << text; });
        const int32_t before = w.state().CommEventCount;
        // Row 8 is asked for well before row 7's reply comes, and the two replies come 100 ms apart.
        cmdREADS_Click(w.form(), 7);
        QTest::qWait(100);
        cmdREADS_Click(w.form(), 8);
        QVERIFY(QTest::qWaitFor([&] { return w.state().CommEventCount >= before + 2; }, 3000));
        QTest::qWait(100);
        QCOMPARE(w.c().txtsetValue[8]->text(), QString("2222"));
        QEXPECT_FAIL("", "a late reply to row 7's read is taken as the answer to row 8's read", Continue);
        QVERIFY2(!row8Texts.contains("1111"), qPrintable(row8Texts.join(", ")));
    }

    // Polling and the batch-read loop at once against late replies: a soup of requests and replies
    // of two shapes. No box takes a text that is not in a right answer to the request then pending.
    void lateRepliesWhilePollingAndTheBatchLoopRun() {
        QVERIFY(w.start({"--late-ms", "90"}, 19200));
        BoxWatch watch(w.c(), w.state());
        w.c().txtTimerSet->setText("60");
        w.c().txtTimer3Set->setText("70");
        cmdOneM_Click(w.form());
        cmdCirleReadRef_Click(w.form());
        QTest::qWait(2000);
        cmdStopOnce_Click(w.form());
        CmdStopReadref_Click(w.form());
        QTest::qWait(300);
        QVERIFY2(watch.violations.isEmpty(), qPrintable(watch.violations.join('\n')));
        QVERIFY(w.boxes.shown.empty());
        QVERIFY(w.state().CommEventCount > 5);
        QVERIFY(w.window->serialPort().PortOpen());
    }

    // Replies in three bursts 5 ms apart: one event once the reply is whole, decoded once.
    void splitRepliesAreDecodedOnceWhole() {
        QVERIFY(w.start({"--split", "3:5"}, 19200));
        BoxWatch watch(w.c(), w.state());
        DumpLog log(w.c().txtState);
        for (int i = 0; i < 5; ++i) {
            QVERIFY(oneEvent([&] { comDoOnce_Click(w.form()); }));
            QTest::qWait(60); // no second event for the same reply
            QCOMPARE(w.state().CommEventCount, i + 1);
            const auto reply = DumpBytes(w.c().txtState->toPlainText());
            QVERIFY(reply);
            QVERIFY(AnswersRead(*reply, SentBytes(w.state())));
            QCOMPARE(MeasurementTexts(w.c()), ExpectedMeasurementTexts(*reply));
        }
        QVERIFY(oneEvent([&] { cmdREADS_Click(w.form(), 9); }));
        QTest::qWait(60);
        QCOMPARE(w.state().CommEventCount, 6);
        QCOMPARE(DumpBytes(w.c().txtState->toPlainText())->size(), 7);
        QVERIFY(oneEvent([&] { cmdReadRef_Click(w.form()); }));
        QTest::qWait(60);
        QCOMPARE(w.state().CommEventCount, 7);
        const auto batch = DumpBytes(w.c().txtState->toPlainText());
        QVERIFY(batch && AnswersRead(*batch, SentBytes(w.state())));
        for (int row = 1; row < 25; ++row)
            QCOMPARE(w.c().txtsetValue[row]->text(), ParameterText(row, Register(*batch, row)));
        QCOMPARE(log.dumps.size(), 7);
        QVERIFY2(watch.violations.isEmpty(), qPrintable(watch.violations.join('\n')));
        QCOMPARE(w.c().status->front(), StatusImage::Connected);
    }

    // Every request refused with exception 04: the 5-byte reply is below every threshold and shows
    // nowhere; a query for 0 registers (threshold 5) dumps it and decodes nothing.
    void exceptionRepliesDecodeNothing() {
        QVERIFY(w.start({"--exception-rate", "1"}, 19200));
        BoxWatch watch(w.c(), w.state());
        const QStringList measurements = MeasurementTexts(w.c());
        const QStringList parameters = ParameterTexts(w.c());
        comDoOnce_Click(w.form());
        QTest::qWait(150);
        cmdREADS_Click(w.form(), 7);
        QTest::qWait(150);
        cmdReadRef_Click(w.form());
        QTest::qWait(250);
        QCOMPARE(w.state().CommEventCount, 0);
        QCOMPARE(w.c().txtState->toPlainText(), QString());
        QCOMPARE(w.c().status->front(), StatusImage::Yellow);

        w.c().txtDataLength->setText("0");
        QVERIFY(oneEvent([&] { comDoOnce_Click(w.form()); }));
        QCOMPARE(w.c().txtCommand->text(), CommandTextOf(WithCrc("64 03 00 00 00 00")));
        const auto reply = DumpBytes(w.c().txtState->toPlainText());
        QVERIFY(reply);
        QCOMPARE(*reply, WithCrc("64 83 04"));
        QCOMPARE(w.c().status->front(), StatusImage::Yellow);
        QCOMPARE(MeasurementTexts(w.c()), measurements);
        QCOMPARE(ParameterTexts(w.c()), parameters);
        QCOMPARE(watch.measurementChanges + watch.parameterChanges, 0);
        QVERIFY(w.boxes.shown.empty());
    }

    // The reply to the address query carries the address in byte 3, and the receive event comes at 6
    // bytes, before its CRC is whole: nothing is checked. With seed 3 the sensor's first reply has
    // byte 3 changed (0x64 to 0x39), and the window takes 57 for the sensor's address.
    void corruptedAddressReplyShowsNoAddress() {
        QVERIFY(w.start({"--corrupt-rate", "1", "--seed", "3"}, 19200));
        QVERIFY(oneEvent([&] { cmdReadAdd_Click(w.form()); }));
        const auto reply = DumpBytes(w.c().txtState->toPlainText());
        QVERIFY(reply && reply->size() >= 6);
        QCOMPARE(reply->left(3), QByteArray::fromHex("FA2502"));
        QVERIFY(Byte(*reply, 3) != 100); // the corrupted byte is the address
        QEXPECT_FAIL("", "the address reply is decoded without any check", Continue);
        QCOMPARE(w.c().txtStationID->text(), QString("100"));
        QEXPECT_FAIL("", "the address reply is decoded without any check", Continue);
        QCOMPARE(w.c().txtSetID[0]->text(), QString("1"));
    }

    // The sensor takes the new address and echoes the change frame; with seed 1 one byte of the echo's
    // register number is changed on the way. That reply is no echo, so the window reads byte 3 of it
    // (0x00) as an address: both address boxes show 0, and the next write would be a broadcast.
    void corruptedEchoOfAnAddressChangeShowsNoAddress() {
        QVERIFY(w.start({"--corrupt-rate", "1", "--seed", "1"}, 19200));
        w.c().txtSetID[0]->setText("100");
        w.c().txtSetID[1]->setText("5");
        QVERIFY(oneEvent([&] { cmdChangeID_Click(w.form()); }));
        QCOMPARE(w.c().txtCommand->text(), CommandTextOf(WithCrc("64 06 0B 00 00 05")));
        const auto reply = DumpBytes(w.c().txtState->toPlainText());
        QVERIFY(reply && reply->size() >= 6);
        QVERIFY(reply->left(6) != QByteArray::fromHex("64060B000005"));
        // The sensor did take address 5, but the window cannot know: either box may keep what it had or
        // show 5, never another address.
        const QStringList allowed{"100", "5"};
        QEXPECT_FAIL("", "a reply to the address change that is not its echo is read as an address reply",
                     Continue);
        QVERIFY2(allowed.contains(w.c().txtStationID->text()), qPrintable(w.c().txtStationID->text()));
        QEXPECT_FAIL("", "a reply to the address change that is not its echo is read as an address reply",
                     Continue);
        QVERIFY2(allowed.contains(w.c().txtSetID[0]->text()), qPrintable(w.c().txtSetID[0]->text()));
    }

    // Every reply from address 101 with a right CRC: dumped, never decoded.
    void foreignRepliesAreDumpedNotDecoded() {
        QVERIFY(w.start({"--foreign-rate", "1"}, 19200));
        BoxWatch watch(w.c(), w.state());
        const QStringList measurements = MeasurementTexts(w.c());
        const QStringList parameters = ParameterTexts(w.c());
        struct Case {
            std::function<void()> request;
            int length;
        };
        const std::vector<Case> cases{{[&] { comDoOnce_Click(w.form()); }, 15},
                                      {[&] { cmdREADS_Click(w.form(), 7); }, 7},
                                      {[&] { cmdReadRef_Click(w.form()); }, 55}};
        for (const Case& c : cases) {
            QVERIFY(oneEvent(c.request));
            const auto reply = DumpBytes(w.c().txtState->toPlainText());
            QVERIFY(reply);
            QCOMPARE(reply->size(), c.length);
            QCOMPARE(Byte(*reply, 0), 101);
            QVERIFY(CrcRight(*reply));
            QCOMPARE(w.c().status->front(), StatusImage::Yellow);
            QTest::qWait(50);
        }
        QCOMPARE(MeasurementTexts(w.c()), measurements);
        QCOMPARE(ParameterTexts(w.c()), parameters);
        QCOMPARE(watch.measurementChanges + watch.parameterChanges, 0);
        QVERIFY(w.boxes.shown.empty());
    }
};

QTEST_MAIN(LineFaultsTest)
#include "tst_line_faults.moc"
