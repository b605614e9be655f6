// The three reply decoders and the reply check on any bytes, with any StartReadId and ReadRow.
//
// Input: StartReadId (2 bytes, little-endian), ReadRow (2 bytes), the first six bytes of the request
// that was sent (its CRC is completed here), one byte of shaping flags, then the reply. The flags
// can make the reply look like an answer to the request (address, function code, byte count, CRC),
// so that the accepting paths of the check are reached as often as the refusing ones.
//
// What must hold:
// - nothing is read beyond the reply (AddressSanitizer sees the reply as a buffer of its own size);
// - every text goes to a box that exists: txtValue(0..4), txtsetValue(1..24) from a block reply,
//   txtsetValue(ReadRow) from a single reply, the two address boxes from an address reply;
// - every text reads back as the register value (or the byte) it was made from, in its rendering;
// - the block decoder decodes the registers that were received whole, in order, and only those;
// - the check accepts exactly the replies that answer the request: CRC right, address and function
//   code of the request, byte count twice the registers asked for, and exactly that many bytes; a
//   reply it accepts decodes exactly byte count / 2 registers;
// - the address change echo is recognised exactly when the request was the address change and the
//   reply starts with its six bytes.
#include "ReplyCheck.h"
#include "ReplyDecoders.h"
#include "ReplyRenderings.h"
#include "RequestFrame.h"

#include <QString>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <span>
#include <vector>

using namespace t7k5;
using namespace t7k5::test;

namespace {

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

void check(bool ok, const char* what) {
    if (!ok)
        fail(what);
}

// CRC-16/MODBUS written out here again, bit by bit, so that the check is measured against a CRC
// that is not its own.
uint16_t ModbusCrc(std::span<const uint8_t> bytes) {
    uint16_t crc = 0xFFFF;
    for (const uint8_t b : bytes) {
        crc ^= b;
        for (int bit = 0; bit < 8; ++bit)
            crc =
                (crc & 1) != 0 ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : static_cast<uint16_t>(crc >> 1);
    }
    return crc;
}

bool CrcCloses(std::span<const uint8_t> message) {
    if (message.size() < 3)
        return false;
    const uint16_t crc = ModbusCrc(message.first(message.size() - 2));
    return message[message.size() - 2] == (crc & 0xFF) && message[message.size() - 1] == (crc >> 8);
}

// Digits with no leading zero (a lone "0" aside); the value, or nothing when the text is not such.
std::optional<int64_t> Digits(const QString& text, qsizetype from, qsizetype to) {
    if (from >= to || to - from > 12)
        return std::nullopt;
    if (text[from] == QLatin1Char('0') && to - from > 1)
        return std::nullopt;
    int64_t value = 0;
    for (qsizetype i = from; i < to; ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + (c - u'0');
    }
    return value;
}

// "1234", "-40": the whole rendering read back.
std::optional<int64_t> ReadWhole(const QString& text) {
    const bool negative = text.startsWith(QLatin1Char('-'));
    const auto magnitude = Digits(text, negative ? 1 : 0, text.size());
    if (!magnitude || (negative && *magnitude == 0))
        return std::nullopt;
    return negative ? -*magnitude : *magnitude;
}

// "23.45", "0.05", "-1.00": the hundredths rendering read back, in hundredths.
std::optional<int64_t> ReadHundredths(const QString& text) {
    const bool negative = text.startsWith(QLatin1Char('-'));
    const qsizetype point = text.indexOf(QLatin1Char('.'));
    if (point < 0 || text.size() - point != 3)
        return std::nullopt;
    const auto whole = Digits(text, negative ? 1 : 0, point);
    if (!whole)
        return std::nullopt;
    int64_t cents = 0;
    for (qsizetype i = point + 1; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        cents = cents * 10 + (c - u'0');
    }
    const int64_t magnitude = *whole * 100 + cents;
    if (negative && magnitude == 0)
        return std::nullopt;
    return negative ? -magnitude : magnitude;
}

int64_t SignedRegister(int64_t v) {
    return v > 32768 ? v - 65536 : v;
}

constexpr int SignedParameterRow = 23;

// The value a parameter row shows for register value v.
int64_t ParameterValue(int row, int64_t v) {
    return row == SignedParameterRow ? SignedRegister(v) : v;
}

void CheckBlock(std::span<const uint8_t> reply, int16_t startReadId, const DecodedReply& decoded,
                std::optional<int> exactRegisters) {
    // The registers received whole: those the byte count announces and the reply holds.
    std::size_t registers = 0;
    if (reply.size() >= 3)
        registers = std::min<std::size_t>(reply[2] / 2, (reply.size() - 3) / 2);
    if (exactRegisters)
        check(registers == static_cast<std::size_t>(*exactRegisters),
              "an accepted reply holds byte count / 2 whole registers");

    std::size_t next = 0; // the next text to account for
    for (std::size_t k = 0; k < registers; ++k) {
        const int64_t v = int64_t{reply[3 + 2 * k]} * 256 + reply[4 + 2 * k];
        const int64_t r = static_cast<int64_t>(k) + startReadId;
        if (r >= 0 && r <= 4) {
            check(next < decoded.texts.size(), "a measurement register has its text");
            const BoxText& t = decoded.texts[next++];
            check(t.box == ReplyBox::txtValue, "a measurement register goes to txtValue");
            check(t.index == r, "the measurement box follows the register number");
            if (r == 2) {
                check(ReadWhole(t.text) == v, "illuminance reads back whole");
            } else {
                const int64_t expected = r == 4 ? SignedRegister(v) : v;
                check(ReadHundredths(t.text) == expected, "a measurement reads back in hundredths");
            }
        } else if (r >= 7 && r <= 30) {
            check(next < decoded.texts.size(), "a parameter register has its text");
            const BoxText& t = decoded.texts[next++];
            const int row = static_cast<int>(r - 6);
            check(t.box == ReplyBox::txtsetValue, "a parameter register goes to txtsetValue");
            check(t.index == row, "the parameter row is the register number - 6");
            check(ReadWhole(t.text) == ParameterValue(row, v), "a parameter reads back whole");
        }
    }
    check(next == decoded.texts.size(), "no text beyond the registers received whole");

    for (const BoxText& t : decoded.texts) {
        const bool inRange = (t.box == ReplyBox::txtValue && t.index >= 0 && t.index <= 4) ||
                             (t.box == ReplyBox::txtsetValue && t.index >= 1 && t.index <= 24);
        check(inRange, "a block reply writes only txtValue(0..4) and txtsetValue(1..24)");
    }
    const std::size_t black = std::min<std::size_t>(registers, 5);
    check(decoded.blackValueBoxes.size() == black, "one black box for each of the first five registers");
    for (std::size_t k = 0; k < decoded.blackValueBoxes.size(); ++k)
        check(decoded.blackValueBoxes[k] == static_cast<int>(k), "black boxes go by position, in order");
}

void CheckSingle(std::span<const uint8_t> reply, int16_t readRow, const DecodedReply& decoded) {
    check(decoded.blackValueBoxes.empty(), "a single reply turns no box black");
    const bool decodable = reply.size() >= 5 && readRow >= 0 && readRow <= 24;
    if (!decodable) {
        check(decoded.texts.empty(), "a short single reply or a row without a box writes nothing");
        return;
    }
    check(decoded.texts.size() == 1, "a single reply writes one box");
    const BoxText& t = decoded.texts.front();
    check(t.box == ReplyBox::txtsetValue && t.index == readRow,
          "a single reply goes to txtsetValue(ReadRow)");
    const int64_t v = int64_t{reply[3]} * 256 + reply[4];
    check(ReadWhole(t.text) == ParameterValue(readRow, v), "a single reply reads back whole");
}

void CheckAddress(std::span<const uint8_t> reply, const DecodedReply& decoded) {
    check(decoded.blackValueBoxes.empty(), "an address reply turns no box black");
    if (reply.size() < 4) {
        check(decoded.texts.empty(), "a short address reply writes nothing");
        return;
    }
    check(decoded.texts.size() == 2, "an address reply writes both address boxes");
    const bool boxes =
        decoded.texts[0].box == ReplyBox::txtSetID0 && decoded.texts[1].box == ReplyBox::txtStationID;
    check(boxes && decoded.texts[0].index == 0 && decoded.texts[1].index == 0, "the two address boxes");
    for (const BoxText& t : decoded.texts)
        check(ReadWhole(t.text) == reply[3], "the address reads back as byte 3");
}

enum Shape : uint8_t {
    SameAddressAndFunction = 0x01, // reply bytes 0 and 1 from the request
    MatchingByteCount = 0x02,      // reply byte 2 is twice the registers asked for
    ClosingCrc = 0x04,             // the last two reply bytes are its CRC
    ExactLength = 0x08,            // the reply is cut or padded to the length the count asks for
    AddressChangeRequest = 0x10,   // the request is the address change (function 6, register 0x0B00)
    EchoOfRequest = 0x20,          // the reply starts with the request's six bytes
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    constexpr std::size_t HeaderSize = 2 + 2 + 6 + 1;
    if (size < HeaderSize)
        return 0;
    const auto startReadId = static_cast<int16_t>(data[0] | (data[1] << 8));
    const auto readRow = static_cast<int16_t>(data[2] | (data[3] << 8));
    RequestFrame sent{};
    std::copy(data + 4, data + 10, sent.begin());
    const uint8_t shape = data[10];
    if (shape & AddressChangeRequest) {
        sent[1] = 6;
        sent[2] = 0x0B;
        sent[3] = 0x00;
    }
    CompleteFrame(sent);
    check(CrcCloses(sent), "a completed request frame carries its CRC");
    const int registersAsked = sent[4] * 256 + sent[5];

    std::vector<uint8_t> reply(data + HeaderSize, data + size);
    if ((shape & ExactLength) && registersAsked <= 127)
        reply.resize(static_cast<std::size_t>(3 + 2 * registersAsked + 2));
    if ((shape & SameAddressAndFunction) && reply.size() >= 2) {
        reply[0] = sent[0];
        reply[1] = sent[1];
    }
    if ((shape & MatchingByteCount) && reply.size() >= 3)
        reply[2] = static_cast<uint8_t>(2 * registersAsked);
    if ((shape & EchoOfRequest) && reply.size() >= 6)
        std::copy(sent.begin(), sent.begin() + 6, reply.begin());
    if ((shape & ClosingCrc) && reply.size() >= 3) {
        const uint16_t crc = ModbusCrc(std::span<const uint8_t>(reply).first(reply.size() - 2));
        reply[reply.size() - 2] = static_cast<uint8_t>(crc & 0xFF);
        reply[reply.size() - 1] = static_cast<uint8_t>(crc >> 8);
    }

    // A buffer of exactly the reply's size, so that any read past its end is caught.
    std::unique_ptr<uint8_t[]> owned(new uint8_t[reply.size()]);
    std::copy(reply.begin(), reply.end(), owned.get());
    const std::span<const uint8_t> bytes(owned.get(), reply.size());

    const bool answers = AnswersReadRequest(bytes, sent);
    const bool expectedAnswer = bytes.size() >= 5 && CrcCloses(bytes) && bytes[0] == sent[0] &&
                                bytes[1] == sent[1] && bytes[2] == 2 * registersAsked &&
                                bytes.size() == static_cast<std::size_t>(3 + 2 * registersAsked + 2);
    check(answers == expectedAnswer, "the check accepts exactly the replies that answer the request");

    CheckBlock(bytes, startReadId, DecodeBlockReply(bytes, startReadId),
               answers ? std::optional<int>(registersAsked) : std::nullopt);
    CheckSingle(bytes, readRow, DecodeSingleReply(bytes, readRow));
    CheckAddress(bytes, DecodeAddressReply(bytes));

    const bool echo = IsAddressChangeEcho(bytes, sent);
    const bool expectedEcho = sent[1] == 6 && sent[2] == 0x0B && sent[3] == 0x00 && bytes.size() >= 6 &&
                              std::equal(sent.begin(), sent.begin() + 6, bytes.begin());
    check(echo == expectedEcho, "the address change echo is its request's first six bytes");
    return 0;
}
