// The Modbus TCP server's pure parts: which client requests go to the line and which the gateway
// answers itself, the reply a client gets for what came of its request on the line, and the allowed
// client networks.
#include "ClientNetworks.h"
#include "GatewayRequests.h"
#include "HexBytes.h"
#include "ReplyFrames.h"
#include "RequestFrames.h"

#include <QTest>

using namespace t7k5;
using namespace t7k5::gateway;
using namespace t7k5::test;

// Checks three functions that need neither a socket nor a serial line: RouteRequest, ReplyPduOf
// and ClientAllowed. Qt Test runs the slot whose name ends in _data first, then calls the slot of
// the same name once for each row, so the names and the column names must stay matched. A row
// holds its whole input and expected result, and the slots share no state, so rows can be added or
// reordered freely. The slots rebuild the real argument types from plain column values before the
// call.
class GatewayRequestsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void routes_data();
    void routes();
    void replies_data();
    void replies();
    void networks_data();
    void networks();
};

// rules: "c" the sensors 7 and 42 configured, "a" forward_any, "w" writes; line "up" or "down".
// Expected: the RTU frame that goes to the line (hex, CRC left out), or the exception PDU answered.
void GatewayRequestsTest::routes_data() {
    QTest::addColumn<int>("unit");
    QTest::addColumn<QByteArray>("pdu");
    QTest::addColumn<QString>("rules");
    QTest::addColumn<bool>("lineUp");
    // Both expectations are hex text, decoded only when compared. Exactly one is filled in each
    // row, and an empty toLine is what tells routes() to expect an answer instead of a frame.
    QTest::addColumn<QByteArray>("toLine");
    QTest::addColumn<QByteArray>("answer");
    const QByteArray read = QByteArray::fromHex("0300000005");
    QTest::newRow("read of a configured sensor")
        << 7 << read << "c" << true << QByteArray("070300000005") << QByteArray();
    QTest::newRow("input registers of a configured sensor")
        << 42 << QByteArray::fromHex("0400010002") << "c" << true << QByteArray("2A0400010002")
        << QByteArray();
    // 125 registers (0x7D) is the largest count that goes to the line; the row with 126 (0x7E)
    // pins the other side of the limit.
    QTest::newRow("read of 125 registers") << 7 << QByteArray::fromHex("030000007D") << "c" << true
                                           << QByteArray("07030000007D") << QByteArray();
    // An exception PDU is the function with its top bit set, then the code: 0x03 | 0x80 = 0x83,
    // followed by 0A.
    QTest::newRow("unit not configured: 0A")
        << 8 << read << "c" << true << QByteArray() << QByteArray("830A");
    QTest::newRow("unit not configured, forward_any")
        << 8 << read << "ca" << true << QByteArray("080300000005") << QByteArray();
    // forward_any does not carry every unit: 0, 248 and 255 are still refused, while 8 above goes
    // through.
    QTest::newRow("broadcast unit 0, forward_any: 0A")
        << 0 << read << "ca" << true << QByteArray() << QByteArray("830A");
    QTest::newRow("unit 248, forward_any: 0A")
        << 248 << read << "ca" << true << QByteArray() << QByteArray("830A");
    QTest::newRow("unit 255, forward_any: 0A")
        << 255 << read << "ca" << true << QByteArray() << QByteArray("830A");
    QTest::newRow("line down: 0A") << 7 << read << "c" << false << QByteArray() << QByteArray("830A");
    QTest::newRow("read of 0 registers: 03")
        << 7 << QByteArray::fromHex("0300000000") << "c" << true << QByteArray() << QByteArray("8303");
    QTest::newRow("read of 126 registers: 03")
        << 7 << QByteArray::fromHex("030000007E") << "c" << true << QByteArray() << QByteArray("8303");
    // A read PDU is exactly five bytes. This one has four, the next has six, and the one after has
    // the function byte alone; each gets 03, so the length must be checked before the count is
    // read.
    QTest::newRow("read PDU cut short: 03")
        << 7 << QByteArray::fromHex("03000000") << "c" << true << QByteArray() << QByteArray("8303");
    QTest::newRow("read PDU a byte too long: 03")
        << 7 << QByteArray::fromHex("030000000500") << "c" << true << QByteArray() << QByteArray("8303");
    QTest::newRow("function alone: 03")
        << 7 << QByteArray::fromHex("03") << "c" << true << QByteArray() << QByteArray("8303");
    // Writes are on here and in the next row, so 01 comes from the function itself: 0x10 and 0x05
    // are refused whatever the rules allow.
    QTest::newRow("write multiple: 01")
        << 7 << QByteArray::fromHex("100A0D0001020005") << "cw" << true << QByteArray() << QByteArray("9001");
    QTest::newRow("write single coil: 01")
        << 7 << QByteArray::fromHex("050000FF00") << "cw" << true << QByteArray() << QByteArray("8501");
    const QByteArray write = QByteArray::fromHex("060A0D000A");
    QTest::newRow("parameter write, writes off: 01")
        << 7 << write << "c" << true << QByteArray() << QByteArray("8601");
    QTest::newRow("parameter write, writes on")
        << 7 << write << "cw" << true << QByteArray("07060A0D000A") << QByteArray();
    // Opening the gateway to other units does not open it to writes: with "a" but no "w", the
    // address change gets 01.
    QTest::newRow("address change, writes off: 01")
        << 7 << QByteArray::fromHex("060B00002A") << "ca" << true << QByteArray() << QByteArray("8601");
    QTest::newRow("address change, writes on") << 7 << QByteArray::fromHex("060B00002A") << "caw" << true
                                               << QByteArray("07060B00002A") << QByteArray();
    // Both refusals apply, as unit 9 is not configured and writes are off. The expected 0A fixes
    // the order: the unit is judged before the function.
    QTest::newRow("write to an unknown unit: 0A before 01")
        << 9 << write << "c" << true << QByteArray() << QByteArray("860A");
    const QByteArray query = QByteArray::fromHex("2502000001");
    // Unit 250 (0xFA) is beyond the range forward_any otherwise carries, yet this one PDU passes,
    // even with no sensor configured.
    QTest::newRow("address query, forward_any")
        << 250 << query << "a" << true << QByteArray("FA2502000001") << QByteArray();
    QTest::newRow("address query without forward_any: 0A")
        << 250 << query << "c" << true << QByteArray() << QByteArray("A50A");
    QTest::newRow("address query to a sensor's unit: 01")
        << 7 << query << "ca" << true << QByteArray() << QByteArray("A501");
    // At unit 250 another function gets 01, while function 0x25 with different data, as in the
    // next row, gets 03.
    QTest::newRow("a read to unit 250: 01")
        << 250 << read << "a" << true << QByteArray() << QByteArray("8301");
    QTest::newRow("another 0x25 frame to 250: 03")
        << 250 << QByteArray::fromHex("2502000002") << "a" << true << QByteArray() << QByteArray("A503");
    QTest::newRow("address query, line down: 0A")
        << 250 << query << "a" << false << QByteArray() << QByteArray("A50A");
}

void GatewayRequestsTest::routes() {
    QFETCH(int, unit);
    QFETCH(QByteArray, pdu);
    QFETCH(QString, rules);
    QFETCH(bool, lineUp);
    QFETCH(QByteArray, toLine);
    QFETCH(QByteArray, answer);
    RoutingRules r;
    if (rules.contains(QLatin1Char('c')))
        r.sensorAddresses = {7, 42};
    r.forwardAny = rules.contains(QLatin1Char('a'));
    r.writes = rules.contains(QLatin1Char('w'));
    // The column is an int; the cast loses nothing because the rows stay within 0 to 255.
    const Route route = RouteRequest(static_cast<uint8_t>(unit), SpanOf(pdu), r, lineUp);
    // A route carries either a frame or an answer. This check runs first, so a request routed the
    // wrong way fails here and not on a comparison of bytes.
    QCOMPARE(route.frame.has_value(), !toLine.isEmpty());
    if (route.frame) {
        QCOMPARE(RawOf(*route.frame), RawWithCrc(toLine));
        QVERIFY(route.answer.empty());
    } else {
        QCOMPARE(RawOf(route.answer), QByteArray::fromHex(answer));
    }
}

void GatewayRequestsTest::replies_data() {
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<bool>("sent");
    QTest::addColumn<bool>("closed"); // the line closed while the exchange was under way
    QTest::addColumn<QByteArray>("reply");
    // Held as an int so that the enum needs no metatype registration; replies() casts it back.
    QTest::addColumn<int>("verdict");
    QTest::addColumn<QByteArray>("pdu");
    const QByteArray query = RawOf(MeasurementQueryFrame(7, 3, 0, 5));
    // 0A counts ten data bytes, which are five registers: 0929, 162E, 04D2, 073A and 0C8A, or
    // 2345, 5678, 1234, 1850 and 3210.
    const QByteArray five = RawWithCrc("07030A0929162E04D2073A0C8A");
    // The client gets the frame without its address byte and two CRC bytes, so 15 bytes become a
    // PDU of 12.
    QTest::newRow("right reply") << query << true << false << five << int(ReplyVerdict::Right)
                                 << QByteArray::fromHex("030A0929162E04D2073A0C8A");
    // The sensor's own code, 02, reaches the client unchanged; the gateway's codes 0A and 0B stand
    // only for failures on the way.
    QTest::newRow("the sensor's exception") << query << true << false << RawOf(ExceptionReply(7, 3, 2))
                                            << int(ReplyVerdict::Exception) << QByteArray::fromHex("8302");
    QTest::newRow("no reply: 0B") << query << true << false << QByteArray() << int(ReplyVerdict::NoReply)
                                  << QByteArray::fromHex("830B");
    QTest::newRow("CRC error after the retries: 0B")
        << query << true << false << QByteArray::fromHex("07030A00") << int(ReplyVerdict::CrcError)
        << QByteArray::fromHex("830B");
    QTest::newRow("another address answered: 0B")
        << query << true << false << RawWithCrc("08030A0929162E04D2073A0C8A")
        << int(ReplyVerdict::OtherAddress) << QByteArray::fromHex("830B");
    // The verdict is the same as in the "no reply" row, so the closed line alone turns 0B into 0A.
    QTest::newRow("line closed during the exchange: 0A")
        << query << true << true << QByteArray::fromHex("0703") << int(ReplyVerdict::NoReply)
        << QByteArray::fromHex("830A");
    // The line is not marked closed here: a request that was never sent is enough for 0A.
    QTest::newRow("line closed, nothing sent: 0A")
        << query << false << false << QByteArray() << int(ReplyVerdict::NoReply)
        << QByteArray::fromHex("830A");
    // A write is confirmed by an echo, so the same bytes serve as request and reply.
    const QByteArray write = RawOf(ParameterWriteFrame(7, 7, 10));
    QTest::newRow("write echo") << write << true << false << write << int(ReplyVerdict::Right)
                                << QByteArray::fromHex("060A0D000A");
    // The sensor's address, 42, comes back as the data byte 2A.
    QTest::newRow("address reply") << RawOf(AddressQueryFrame()) << true << false
                                   << RawOf(AddressQueryReply(42)) << int(ReplyVerdict::Right)
                                   << QByteArray::fromHex("25022A00");
}

void GatewayRequestsTest::replies() {
    QFETCH(QByteArray, request);
    QFETCH(bool, sent);
    QFETCH(bool, closed);
    QFETCH(QByteArray, reply);
    QFETCH(int, verdict);
    QFETCH(QByteArray, pdu);
    Exchange e;
    // std::copy does not grow its destination, so e.request must already have room for the whole
    // frame.
    std::copy(request.begin(), request.end(), e.request.begin());
    e.sent = sent;
    e.lineClosed = closed;
    e.reply = reply;
    // The verdict is set by hand and not worked out from the reply bytes, so a row must keep the
    // two consistent itself.
    e.judgement.verdict = static_cast<ReplyVerdict>(verdict);
    QCOMPARE(RawOf(ReplyPduOf(e)), pdu);
}

void GatewayRequestsTest::networks_data() {
    QTest::addColumn<QString>("peer");
    QTest::addColumn<QStringList>("allow");
    QTest::addColumn<bool>("allowed");
    const QStringList loopback{QStringLiteral("127.0.0.0/8")};
    const QStringList onlyOne{QStringLiteral("127.0.0.1/32")};
    QTest::newRow("127.0.0.1 in 127.0.0.0/8") << "127.0.0.1" << loopback << true;
    QTest::newRow("127.0.0.2 in 127.0.0.0/8") << "127.0.0.2" << loopback << true;
    QTest::newRow("127.0.0.2 not in 127.0.0.1/32") << "127.0.0.2" << onlyOne << false;
    QTest::newRow("127.0.0.1 in 127.0.0.1/32") << "127.0.0.1" << onlyOne << true;
    // An IPv4 client can show up as an IPv6-mapped address; it has to match the IPv4 networks just
    // as the plain form does.
    QTest::newRow("IPv4 seen through IPv6") << "::ffff:127.0.0.1" << onlyOne << true;
    QTest::newRow("IPv4 seen through IPv6, outside") << "::ffff:127.0.0.2" << onlyOne << false;
    QTest::newRow("::1 in ::1/128") << "::1" << QStringList{QStringLiteral("::1/128")} << true;
    // Both are loopback, but an IPv6 address does not match an IPv4 network.
    QTest::newRow("::1 not in an IPv4 network") << "::1" << loopback << false;
    QTest::newRow("192.168.1.20 in the second network")
        << "192.168.1.20" << QStringList{QStringLiteral("127.0.0.0/8"), QStringLiteral("192.168.1.0/24")}
        << true;
    QTest::newRow("192.168.2.20 in neither")
        << "192.168.2.20" << QStringList{QStringLiteral("127.0.0.0/8"), QStringLiteral("192.168.1.0/24")}
        << false;
    // An empty list lets nobody in; it does not mean "no restriction".
    QTest::newRow("nothing allowed") << "127.0.0.1" << QStringList() << false;
}

void GatewayRequestsTest::networks() {
    QFETCH(QString, peer);
    QFETCH(QStringList, allow);
    QFETCH(bool, allowed);
    QList<Network> networks;
    for (const QString& text : allow) {
        networks << QHostAddress::parseSubnet(text);
        // parseSubnet gives a null address for text it cannot read. Without this check a typing
        // error in a row expecting false could pass unnoticed.
        QVERIFY(!networks.last().first.isNull());
    }
    QCOMPARE(ClientAllowed(QHostAddress(peer), networks), allowed);
}

// No application object is created, which is enough because no slot here needs an event loop.
QTEST_APPLESS_MAIN(GatewayRequestsTest)
#include "tst_gateway_requests.moc"
