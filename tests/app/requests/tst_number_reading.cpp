// How box texts read as numbers and become frame bytes: the one reading that every check and every
// conversion of the requests uses.
#include "NumberReading.h"

#include <QLocale>
#include <QTest>
#include <clocale>
#include <cmath>
#include <string>

using namespace t7k5;

// Qt Test pairs each function ending in _data with the slot of the same name and runs that slot
// once per row. A new text case is therefore a row in a table, not a new slot.
class NumberReadingTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void readsNumber_data();
    void readsNumber();
    void ignoresTheLocale();
    void roundsHalfToEven_data();
    void roundsHalfToEven();
    void convertsToBytes_data();
    void convertsToBytes();
};

void NumberReadingTest::readsNumber_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("isNumber");
    // The value counts only in rows where isNumber is true. The refused rows carry 0.0 because
    // each row has to fill every column.
    QTest::addColumn<double>("value");

    QTest::newRow("whole") << "12" << true << 12.0;
    QTest::newRow("zero") << "0" << true << 0.0;
    QTest::newRow("leading zeros") << "007" << true << 7.0;
    QTest::newRow("blanks around") << " 12 " << true << 12.0;
    QTest::newRow("tabs around") << "\t12\t" << true << 12.0;
    QTest::newRow("plus sign") << "+5" << true << 5.0;
    QTest::newRow("minus sign") << "-5" << true << -5.0;
    QTest::newRow("fraction") << "2.9" << true << 2.9;
    QTest::newRow("point without fraction") << "1." << true << 1.0;
    QTest::newRow("fraction without integer") << ".5" << true << 0.5;
    QTest::newRow("signed fraction without integer") << "-.5" << true << -0.5;
    QTest::newRow("exponent") << "1e3" << true << 1000.0;
    QTest::newRow("negative exponent upper case") << "2.5E-1" << true << 0.25;
    QTest::newRow("signed exponent") << "1E+2" << true << 100.0;
    // The largest double is about 1.798e308, so 1e308 still fits, while 1e309 further down has to
    // be refused.
    QTest::newRow("largest double range") << "1e308" << true << 1e308;
    // 1e-400 is smaller than the smallest positive double, about 4.9e-324. Too small still counts
    // as a number and gives 0, whereas too large is refused.
    QTest::newRow("underflow reads as zero") << "1e-400" << true << 0.0;
    QTest::newRow("long digit string")
        << "000000000000000000000000000012.50000000000000000000" << true << 12.5;

    QTest::newRow("empty") << "" << false << 0.0;
    QTest::newRow("blanks only") << "   " << false << 0.0;
    QTest::newRow("tab only") << "\t" << false << 0.0;
    QTest::newRow("plus alone") << "+" << false << 0.0;
    QTest::newRow("minus alone") << "-" << false << 0.0;
    QTest::newRow("point alone") << "." << false << 0.0;
    QTest::newRow("sign and point") << "-." << false << 0.0;
    QTest::newRow("exponent without digits") << "1e" << false << 0.0;
    QTest::newRow("exponent sign without digits") << "1e+" << false << 0.0;
    QTest::newRow("exponent alone") << "e5" << false << 0.0;
    QTest::newRow("fractional exponent") << "1e2.5" << false << 0.0;
    // The leading 0 is a valid number by itself, so a reader that stops at the first foreign
    // character would return 0 here. The whole text has to match.
    QTest::newRow("hex") << "0x10" << false << 0.0;
    QTest::newRow("inf") << "inf" << false << 0.0;
    QTest::newRow("infinity") << "-Infinity" << false << 0.0;
    QTest::newRow("nan") << "nan" << false << 0.0;
    QTest::newRow("comma decimal") << "1,5" << false << 0.0;
    QTest::newRow("thousands separator") << "1,000" << false << 0.0;
    // Unicode classes these characters as digits, so a test with QChar::isDigit would let them
    // through. Only the ASCII digits count.
    QTest::newRow("full-width digits") << QStringLiteral("１２") << false << 0.0;
    // QString::trimmed would strip this space, and the newline of a later row too. The accepted
    // rows allow only plain blanks and tabs around the number.
    QTest::newRow("non-breaking space around") << QStringLiteral("\u00A012") << false << 0.0;
    QTest::newRow("trailing junk") << "1a" << false << 0.0;
    QTest::newRow("leading junk") << "a1" << false << 0.0;
    QTest::newRow("blank inside") << "1 2" << false << 0.0;
    QTest::newRow("blank after sign") << "- 5" << false << 0.0;
    QTest::newRow("two signs") << "+-5" << false << 0.0;
    QTest::newRow("two points") << "1.2.3" << false << 0.0;
    QTest::newRow("newline after") << "12\n" << false << 0.0;
    QTest::newRow("control character") << QString::fromLatin1("1\x01") << false << 0.0;
    // Built from single QChars because a C string literal would end at the NUL. A reader working
    // on a C string would see just "1" and accept it.
    QTest::newRow("nul inside") << QString(QChar(u'1')) + QChar(u'\0') + QChar(u'2') << false << 0.0;
    QTest::newRow("overflows a double") << "1e309" << false << 0.0;
    QTest::newRow("overflows negative") << "-1e309" << false << 0.0;
    // 400 nines are about 1e400, which overflows without any exponent in the text.
    QTest::newRow("overflows by digits") << QString(400, QChar(u'9')) << false << 0.0;
}

void NumberReadingTest::readsNumber() {
    QFETCH(QString, text);
    QFETCH(bool, isNumber);
    QFETCH(double, value);

    const auto read = ReadNumber(text);
    // A mismatch returns from the slot here, so the dereference below is reached only when a value
    // is present.
    QCOMPARE(read.has_value(), isNumber);
    if (isNumber)
        QCOMPARE(*read, value);
}

// The decimal point stays '.' when the user's locale writes a comma.
void NumberReadingTest::ignoresTheLocale() {
    // Both locales are global to the process, so each is saved here and put back before any check
    // runs.
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // Copied into a string because the next setlocale call may overwrite the buffer that the
    // returned pointer refers to.
    const std::string cBefore = std::setlocale(LC_NUMERIC, nullptr);
    // setlocale returns null and leaves the C locale as it was when the German one is not
    // installed. The test then still runs with the Qt default switched.
    const bool haveGerman = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;

    const auto point = ReadNumber(QStringLiteral("1.5"));
    const auto comma = ReadNumber(QStringLiteral("1,5"));

    std::setlocale(LC_NUMERIC, cBefore.c_str());
    QLocale::setDefault(before);

    // Checked only after the locales are restored: a failing QVERIFY returns at once and would
    // leave the German locale to the tests that follow.
    QVERIFY(point.has_value());
    QCOMPARE(*point, 1.5);
    QVERIFY(!comma.has_value());
    if (!haveGerman)
        qInfo("de_DE.UTF-8 is not installed: only the Qt default locale was switched");
}

void NumberReadingTest::roundsHalfToEven_data() {
    QTest::addColumn<double>("value");
    QTest::addColumn<double>("rounded");

    // A tie goes to the even neighbour: 2.5 lies between 2 and 3 and gives 2, while 3.5 gives 4.
    // std::round would give 3 for the first.
    QTest::newRow("2.5") << 2.5 << 2.0;
    QTest::newRow("3.5") << 3.5 << 4.0;
    QTest::newRow("0.5") << 0.5 << 0.0;
    QTest::newRow("1.5") << 1.5 << 2.0;
    QTest::newRow("2.6") << 2.6 << 3.0;
    QTest::newRow("2.4") << 2.4 << 2.0;
    QTest::newRow("2.9") << 2.9 << 3.0;
    // The result may be negative zero, which compares equal to 0.0.
    QTest::newRow("-0.5") << -0.5 << 0.0;
    QTest::newRow("-1.5") << -1.5 << -2.0;
    QTest::newRow("-2.5") << -2.5 << -2.0;
    QTest::newRow("-2.6") << -2.6 << -3.0;
    QTest::newRow("60000.7") << 60000.7 << 60001.0;
    QTest::newRow("50.5") << 50.5 << 50.0;
    QTest::newRow("whole stays") << 7.0 << 7.0;
    // 1e300 fits no built-in integer type, so rounding by way of an integer cast would break this
    // row.
    QTest::newRow("huge stays") << 1e300 << 1e300;
}

void NumberReadingTest::roundsHalfToEven() {
    QFETCH(double, value);
    QFETCH(double, rounded);
    QCOMPARE(RoundHalfEven(value), rounded);
}

void NumberReadingTest::convertsToBytes_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("roundedDown"); // -1: fails
    QTest::addColumn<int>("nearest");     // -1: fails

    QTest::newRow("2.5") << "2.5" << 2 << 2;
    QTest::newRow("3.5") << "3.5" << 3 << 4;
    QTest::newRow("2.9") << "2.9" << 2 << 3;
    QTest::newRow("2.6") << "2.6" << 2 << 3;
    // Rounding down gives -1, which is no byte, while the nearest even number is 0. The same text
    // therefore fails one conversion and passes the other.
    QTest::newRow("-0.5") << "-0.5" << -1 << 0;
    QTest::newRow("-0.6") << "-0.6" << -1 << -1;
    QTest::newRow("-1") << "-1" << -1 << -1;
    QTest::newRow("-0") << "-0" << 0 << 0;
    QTest::newRow("0") << "0" << 0 << 0;
    QTest::newRow("blanks around") << " 12 " << 12 << 12;
    QTest::newRow("exponent") << "1e2" << 100 << 100;
    QTest::newRow("255") << "255" << 255 << 255;
    // The range applies after rounding: down gives 255, which fits, but the tie goes to the even
    // 256, which does not.
    QTest::newRow("255.5") << "255.5" << 255 << -1;
    QTest::newRow("255.9") << "255.9" << 255 << -1;
    QTest::newRow("256") << "256" << -1 << -1;
    QTest::newRow("300") << "300" << -1 << -1;
    QTest::newRow("huge") << "1e300" << -1 << -1;
    QTest::newRow("empty") << "" << -1 << -1;
    QTest::newRow("trailing junk") << "1a" << -1 << -1;
    QTest::newRow("hex") << "0x10" << -1 << -1;
    QTest::newRow("comma") << "1,5" << -1 << -1;
    QTest::newRow("overflow") << "1e309" << -1 << -1;
}

void NumberReadingTest::convertsToBytes() {
    QFETCH(QString, text);
    QFETCH(int, roundedDown);
    QFETCH(int, nearest);

    const auto down = RoundedDownByte(text);
    // -1 can mark a failure because a byte is never negative, so "0 or more" says that a value
    // must be present.
    QCOMPARE(down.has_value(), roundedDown >= 0);
    if (down)
        QCOMPARE(int(*down), roundedDown);

    const auto near = NearestByte(text);
    QCOMPARE(near.has_value(), nearest >= 0);
    if (near)
        QCOMPARE(int(*near), nearest);
}

QTEST_GUILESS_MAIN(NumberReadingTest)
#include "tst_number_reading.moc"
