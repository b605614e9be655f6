// The calibration table: every row's group, caption, caption label, design text, tops and registers.
#include "ParameterTable.h"

#include <QSet>
#include <QTest>

using namespace t7k5;

// Holds the calibration table against a second copy of its values written out by hand, so a
// changed cell fails under the number of its row. The per-row test also checks which rows are
// visible. The other tests look across the table for repeated caption label indices and sample the
// register numbers worked out from a row.
class ParameterTableTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void rows_data() {
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("group");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<int>("label");
        QTest::addColumn<QString>("designText");
        QTest::addColumn<int>("captionTop");
        QTest::addColumn<int>("valueTop");
        QTest::addColumn<int>("buttonsTop");
        // The values are streamed in the order of the addColumn calls above; a new column has to
        // be added in both places and in the fetches of rows().
        auto add = [](int row, const char* group, const char* caption, int label, const char* text,
                      int captionTop, int valueTop, int buttonsTop) {
            QTest::newRow(qPrintable(QStringLiteral("row %1").arg(row)))
                << row << group << QString::fromUtf8(caption) << label << text << captionTop << valueTop
                << buttonsTop;
        };
        add(0, "Frame3", "电压值", 3, "1.0000", 240, 240, 240);
        // The tops of one row need not agree: here the caption stands at 795, the value and
        // buttons at 800. Each is therefore checked by itself.
        add(1, "Frame3", "缩放系数", 0, "0.00", 795, 800, 800);
        add(2, "Frame3", "电压偏移量", 1, "0", 1365, 1360, 1360);
        add(3, "Frame3", "电压低值", 2, "0", 1920, 1920, 1920);
        add(4, "Frame3", "电压高值", 4, "0", 2475, 2480, 2480);
        add(5, "Frame3", "量程下限", 5, "0", 3045, 3040, 3040);
        add(6, "Frame3", "量程上限", 6, "0", 3600, 3600, 3600);
        add(7, "Frame4", "温度偏移", 7, "0", 360, 360, 360);
        add(8, "Frame4", "湿度偏移", 8, "0", 720, 720, 720);
        add(9, "Frame8", "光照量程缩放", 9, "0", 360, 360, 240);
        add(10, "Frame8", "光照偏移", 10, "0", 720, 720, 720);
        // Label indices do not follow the row numbers: row 11 has 24 and row 12 has 11, so an
        // index cannot be computed from its row.
        add(11, "Frame9", "电压值", 24, "0", 240, 240, 240);
        add(12, "Frame9", "缩放系数", 11, "0", 555, 555, 555);
        add(13, "Frame9", "偏移校准", 12, "0", 885, 885, 885);
        add(14, "Frame9", "电压低值", 13, "0", 1200, 1200, 1200);
        add(15, "Frame9", "电压高值", 14, "0", 1515, 1515, 1515);
        add(16, "Frame9", "量程下限", 15, "0", 1845, 1845, 1845);
        add(17, "Frame9", "量程上限", 16, "0", 2160, 2160, 2160);
        add(18, "Frame7", "电压值", 25, "0", 360, 240, 240);
        add(19, "Frame7", "缩放系数", 17, "0", 720, 600, 600);
        add(20, "Frame7", "偏移校准", 18, "0", 1080, 960, 960);
        add(21, "Frame7", "电压低值", 19, "0", 1440, 1440, 1440);
        add(22, "Frame7", "电压高值", 20, "0", 1800, 1800, 1800);
        add(23, "Frame7", "量程下限", 21, "0", 2160, 2160, 2160);
        add(24, "Frame7", "量程上限", 22, "0", 2520, 2520, 2520);
    }
    void rows() {
        QFETCH(int, row);
        QFETCH(QString, group);
        QFETCH(QString, caption);
        QFETCH(int, label);
        QFETCH(QString, designText);
        QFETCH(int, captionTop);
        QFETCH(int, valueTop);
        QFETCH(int, buttonsTop);
        const ParameterRow& r = ParameterRows().at(static_cast<std::size_t>(row));
        // The number stored in a row must equal its position, since the table is looked up by
        // position.
        QCOMPARE(r.row, row);
        QCOMPARE(QString::fromUtf8(r.group), group);
        QCOMPARE(QString::fromUtf8(r.caption), caption);
        QCOMPARE(r.captionLabelIndex, label);
        QCOMPARE(QString::fromUtf8(r.designText), designText);
        QCOMPARE(r.captionTop, captionTop);
        QCOMPARE(r.valueTop, valueTop);
        QCOMPARE(r.buttonsTop, buttonsTop);
        // Rows 0 to 6, all in Frame3, are hidden; row 7 is the first visible one.
        QCOMPARE(IsVisibleRow(row), row >= 7);
    }

    // Every caption label index is used once; there is no lblsetValue(23).
    void captionLabelsAreDistinct() {
        // A set drops repeats, so two rows sharing an index would make it smaller than the row
        // count. The 25 rows use 0 to 25 without 23.
        QSet<int> used;
        for (const ParameterRow& r : ParameterRows())
            used.insert(r.captionLabelIndex);
        QCOMPARE(used.size(), ParameterRowCount);
        QVERIFY(!used.contains(23));
        QVERIFY(used.contains(25));
    }

    void registers_data() {
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("read");
        QTest::addColumn<int>("write");
        // In these samples the read register is the row plus 6, and the write register lies 0x0A00
        // above it: row 23 gives 29, which is 0x001D, and 0x0A1D.
        QTest::newRow("row 0") << 0 << 0x0006 << 0x0A06;
        QTest::newRow("row 7") << 7 << 0x000D << 0x0A0D;
        QTest::newRow("row 23") << 23 << 0x001D << 0x0A1D;
        QTest::newRow("row 24") << 24 << 0x001E << 0x0A1E;
    }
    void registers() {
        QFETCH(int, row);
        QFETCH(int, read);
        QFETCH(int, write);
        QCOMPARE(int(ReadRegister(row)), read);
        QCOMPARE(int(WriteRegister(row)), write);
    }
};

// Runs without an application object, so the table functions must need neither events nor a
// display.
QTEST_APPLESS_MAIN(ParameterTableTest)
#include "tst_parametertable.moc"
