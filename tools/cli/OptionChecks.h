#pragma once

#include "CommandLine.h"
#include "Invocation.h"

#include <QString>
#include <optional>
#include <vector>

namespace t7k5::cli {

// Turns the options as typed into the invocation's values; the first bad value gives the message
// (empty: all good). Each value is read with the one number grammar of the protocol library.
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
