// The verdict on a reply held against the request sent, as the session gives it, and the moment a
// reply is whole.
#include "HexBytes.h"
#include "RegisterMap.h"
#include "ReplyCheck.h"
#include "ReplyFrames.h"
#include "RequestFrames.h"

#include <QTest>

using namespace t7k5;
using namespace t7k5::test;

// Both types are columns of test data, and QFETCH needs the same type that addColumn was given.
Q_DECLARE_METATYPE(t7k5::RequestFrame)
Q_DECLARE_METATYPE(t7k5::ReplyVerdict)

namespace {

// Damages one byte by turning its lowest bit, which always changes it. The array comes by value,
// so the caller's reply stays whole for further rows. The position must lie inside the array.
QByteArray Flipped(QByteArray raw, int position) {
    raw[position] = static_cast<char>(raw[position] ^ 0x01);
    return raw;
}

// Builds a register reply with its CRC: address, function, byte count, two bytes per value and two
// CRC bytes, so five values make 3 + 10 + 2 = 15 bytes.
QByteArray Registers(uint8_t address, uint8_t function, std::initializer_list<uint16_t> values) {
    const std::vector<uint16_t> registers(values);
    return RawOf(RegistersReply(address, function, registers));
}

} // namespace

class ReplyCheckTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each test takes its rows from the _data slot of the same name.
    void verdicts_data();
    void verdicts();
    void wholeReply_data();
    void wholeReply();
    void exceptionNames_data();
    void exceptionNames();
};

// Most rows break one thing and keep the CRC right, so that the verdict can only come from that
// thing. The code column is 0 unless the verdict is Exception.
void ReplyCheckTest::verdicts_data() {
    QTest::addColumn<RequestFrame>("sent");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<ReplyVerdict>("verdict");
    QTest::addColumn<int>("code");
    using V = ReplyVerdict;
    // Asks address 100 with function 3 for five registers from 0. The right reply is therefore 15
    // bytes with the byte count 10.
    const RequestFrame query = MeasurementQueryFrame(100, 3, 0, 5);
    const QByteArray five = Registers(100, 3, {2345, 5678, 1234, 1850, 3210});
    QTest::newRow("measurement, right") << query << five << V::Right << 0;
    // In the 15 bytes the CRC sits at 13 and 14, low byte first.
    QTest::newRow("measurement, CRC low byte") << query << Flipped(five, 13) << V::CrcError << 0;
    // Position 5 is the high byte of the second register, after three leading bytes and the first
    // register. The damage shows only through the CRC, as address, function and length still fit.
    QTest::newRow("measurement, a register byte") << query << Flipped(five, 5) << V::CrcError << 0;
    QTest::newRow("measurement, other address")
        << query << Registers(101, 3, {2345, 5678, 1234, 1850, 3210}) << V::OtherAddress << 0;
    QTest::newRow("measurement, other function")
        << query << Registers(100, 4, {2345, 5678, 1234, 1850, 3210}) << V::OtherFunction << 0;
    QTest::newRow("measurement, four registers")
        << query << Registers(100, 3, {1, 2, 3, 4}) << V::WrongLength << 0;
    QTest::newRow("measurement, six registers")
        << query << Registers(100, 3, {1, 2, 3, 4, 5, 6}) << V::WrongLength << 0;
    // The byte count says 0C, twelve, but ten data bytes follow. The total is still the 15 bytes
    // expected and the CRC is right, so the count itself has to be checked.
    QTest::newRow("measurement, byte count past the bytes")
        << query << RawWithCrc("64030C0929162E04D2073A0C8A") << V::WrongLength << 0;
    // With 16 bytes the CRC no longer stands at the end, yet the verdict must be the wrong length
    // and not a CRC error.
    QTest::newRow("measurement, a byte after the CRC") << query << five + char(0) << V::WrongLength << 0;
    QTest::newRow("exception 02") << query << RawOf(ExceptionReply(100, 3, 2)) << V::Exception << 2;
    QTest::newRow("exception 04") << query << RawOf(ExceptionReply(100, 3, 4)) << V::Exception << 4;
    // The address is judged before the exception: a refusal from device 7 says nothing about the
    // request to 100, so its code is not reported either.
    QTest::newRow("exception from another address")
        << query << RawOf(ExceptionReply(7, 3, 2)) << V::OtherAddress << 0;
    // An exception reply is exactly five bytes, and this one has six under a right CRC.
    QTest::newRow("exception with a byte too many") << query << RawWithCrc("64830200") << V::WrongLength << 0;
    QTest::newRow("nothing") << query << QByteArray() << V::NoReply << 0;
    // Too short to hold a register reply or an exception, so it counts as a wrong length, unlike
    // no bytes at all, which is NoReply.
    QTest::newRow("three bytes") << query << QByteArray::fromHex("64030A") << V::WrongLength << 0;
    // A function code whose high bit is set is answered with the same code, not taken for an exception.
    QTest::newRow("function 0x83 answered with 0x83")
        << MeasurementQueryFrame(100, 0x83, 0, 1) << Registers(100, 0x83, {7}) << V::Right << 0;

    // A write is answered by its own eight bytes, so the reply is compared with what was sent.
    const RequestFrame write = ParameterWriteFrame(100, 7, 10);
    QTest::newRow("write, its echo") << write << RawOf(write) << V::Right << 0;
    // The CRC is right and the address and function match; only comparing the data finds 11 where
    // 10 was written.
    QTest::newRow("write, echo of another value")
        << write << RawOf(ParameterWriteFrame(100, 7, 11)) << V::WrongEcho << 0;
    QTest::newRow("write, echo with a bad CRC") << write << Flipped(RawOf(write), 7) << V::CrcError << 0;
    QTest::newRow("write, refused") << write << RawOf(ExceptionReply(100, 6, 2)) << V::Exception << 2;
    // The whole echo differs here too, but the address takes precedence over WrongEcho.
    QTest::newRow("write, echo from another address")
        << write << RawOf(ParameterWriteFrame(5, 7, 10)) << V::OtherAddress << 0;

    // The echo is expected from the old address, 100, and not from the new one, 5, which stands
    // only in the data.
    const RequestFrame change = AddressChangeFrame(100, 5);
    QTest::newRow("address change, its echo") << change << RawOf(change) << V::Right << 0;
    QTest::newRow("address change, refused")
        << change << RawOf(ExceptionReply(100, 6, 3)) << V::Exception << 3;

    // The query goes out to FA and asks which address a device has, so any reply to it carries the
    // answer in its data.
    const RequestFrame ask = AddressQueryFrame();
    QTest::newRow("address query, answered") << ask << RawOf(AddressQueryReply(100)) << V::Right << 0;
    QTest::newRow("address query, corrupted")
        << ask << Flipped(RawOf(AddressQueryReply(100)), 3) << V::CrcError << 0;
    // Five bytes with a right CRC have the size of an exception, but function 25 lacks the high
    // bit, so this is a cut reply.
    QTest::newRow("address query, cut") << ask << RawWithCrc("FA2502") << V::WrongLength << 0;
}

// Judges each row and compares verdict and code. The last check applies to register requests
// alone, where a second function gives a plain yes or no and has to agree with the verdict.
void ReplyCheckTest::verdicts() {
    QFETCH(RequestFrame, sent);
    QFETCH(QByteArray, reply);
    QFETCH(ReplyVerdict, verdict);
    QFETCH(int, code);
    const ReplyJudgement judged = JudgeReply(SpanOf(reply), sent);
    QCOMPARE(judged.verdict, verdict);
    QCOMPARE(int(judged.exceptionCode), code);
    // The window's own check of read replies says right exactly when the verdict does.
    if (ShapeOf(sent) == ReplyShape::Registers)
        QCOMPARE(AnswersReadRequest(SpanOf(reply), sent), verdict == ReplyVerdict::Right);
}

// When the bytes that have come so far make a reply to judge.
void ReplyCheckTest::wholeReply_data() {
    QTest::addColumn<RequestFrame>("sent");
    QTest::addColumn<QByteArray>("received");
    QTest::addColumn<bool>("whole");
    // Five registers make a reply of 15 bytes, the mark at which the rows below change from false
    // to true.
    const RequestFrame query = MeasurementQueryFrame(100, 3, 0, 5);
    const QByteArray five = Registers(100, 3, {1, 2, 3, 4, 5});
    QTest::newRow("nothing") << query << QByteArray() << false;
    QTest::newRow("all but one byte") << query << five.left(14) << false;
    QTest::newRow("the whole reply") << query << five << true;
    // Surplus bytes still count as whole, so that waiting ends and JudgeReply can find the length
    // wrong.
    QTest::newRow("more than a reply") << query << five + five << true;
    // An exception is shorter than the 15 bytes awaited. It has to be recognised at five bytes, or
    // the wait would go on for ten that never come.
    QTest::newRow("an exception, at its five bytes") << query << RawOf(ExceptionReply(100, 3, 2)) << true;
    // The same five bytes in number, but the function is 03 without the high bit, so more must be
    // awaited.
    QTest::newRow("five bytes that are no exception") << query << five.left(5) << false;
    QTest::newRow("an echo, at its eight bytes")
        << ParameterWriteFrame(100, 7, 10) << RawOf(ParameterWriteFrame(100, 7, 10)) << true;
    QTest::newRow("an echo's first six bytes")
        << ParameterWriteFrame(100, 7, 10) << RawOf(ParameterWriteFrame(100, 7, 10)).left(6) << false;
    QTest::newRow("the address reply") << AddressQueryFrame() << RawOf(AddressQueryReply(9)) << true;
    // A batch read asks for 25 registers, which makes 3 + 50 + 2 = 55 bytes; one fewer is not yet
    // a reply.
    QTest::newRow("the batch read at 54 of 55 bytes")
        << BatchReadFrame(100, 3) << QByteArray(54, '\0') << false;
}

void ReplyCheckTest::wholeReply() {
    QFETCH(RequestFrame, sent);
    QFETCH(QByteArray, received);
    QFETCH(bool, whole);
    QCOMPARE(IsWholeReply(SpanOf(received), sent), whole);
}

// Codes 1 to 4 have names; 11 stands for a code without one and has to compare equal to an empty
// text.
void ReplyCheckTest::exceptionNames_data() {
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("name");
    QTest::newRow("01") << 1 << "illegal function";
    QTest::newRow("02") << 2 << "illegal data address";
    QTest::newRow("03") << 3 << "illegal data value";
    QTest::newRow("04") << 4 << "server device failure";
    QTest::newRow("0B, not one of the four") << 11 << "";
}

void ReplyCheckTest::exceptionNames() {
    QFETCH(int, code);
    QFETCH(QString, name);
    QCOMPARE(QString::fromLatin1(ExceptionName(static_cast<uint8_t>(code))), name);
}

QTEST_APPLESS_MAIN(ReplyCheckTest)
#include "tst_reply_check.moc"
