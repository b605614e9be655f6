#pragma once

#include "CommandLine.h"
#include "Invocation.h"

#include <QString>
#include <optional>
#include <string>
#include <vector>

namespace t7k5::cli {

// The checks of single values, each held by a CLI11 validator on its option or argument: the sentence
// for a value it does not take, "" for one it takes. Each range is the limits' (Limits.h).
std::string PortRefusal(const std::string& text);          // --port: COMn, a device path, tcp://, rtu+tcp://
std::string RateRefusal(const std::string& text);          // --baud: one of the sensor's rates
std::string RateListRefusal(const std::string& text);      // scan's --bauds: a list of them
std::string AddressRefusal(const std::string& text);       // --address: one sensor address
std::string AddressListRefusal(const std::string& text);   // poll's --address: several, each once
std::string ScanAddressesRefusal(const std::string& text); // scan's --addresses: addresses and ranges
std::string FormatRefusal(const std::string& text);        // --format: table, csv or json
std::string NewAddressRefusal(const std::string& text);    // NEW
std::string PortNumberRefusal(const std::string& text);    // N: COMn's n
// The most polls --count takes.
inline constexpr long long HighestPollCount = 1'000'000'000;

// A whole number from low to high, in unit: "--timeout takes 10 to 60000 ms, not \"5\"".
std::string WholeRefusal(const char* option, long long low, long long high, const char* unit,
                         const std::string& text);

// Turns the values, each already taken by its check, into the invocation; the rules that join several
// values (poll needs --interval, a row with --all-rows, a value for its row, one rate option for a scan)
// give the message (empty: all good).
QString TakeOptions(const OptionTexts& texts, Invocation& invocation);

// A whole number from low to high: "7", "+7", "7.0" and "7e0" are 7; "7.5", "0x7" and "" are not.
std::optional<long long> WholeIn(const QString& text, long long low, long long high);
// A list of whole numbers and ranges from low to high, none twice: "1,2,5", "1-10,100".
std::optional<std::vector<int>> WholeList(const QString& text, int low, int high);
// COM1 .. COM16 (any case): the port number.
std::optional<int> ComPortNumber(const QString& text);

// What a parameter row's 16-bit register takes from the command line: -32768 .. 65535, a negative value
// as its two's complement, except on the signed row, which takes -32768 .. 32767.
inline constexpr long long LowestRegisterValue = LowestParameterValue;
inline constexpr long long HighestSignedValue = HighestSignedParameterValue;
inline constexpr long long HighestUnsignedValue = HighestParameterValue;

// A register's 16 bits as four hex digits: FFFE.
QString RegisterHex(uint16_t value);

// What a typed value for a parameter row goes out as: its register value, and what the user should
// know about it (rounded; read back as another number); or the reason it is refused.
struct RowValue {
    std::optional<uint16_t> registerValue;
    QStringList notes;
    QString refusal;
};
RowValue RowValueOf(int row, const QString& text, bool round);

} // namespace t7k5::cli
