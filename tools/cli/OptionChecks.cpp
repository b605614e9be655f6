/*
 * Checks the typed option values and turns them into an Invocation. It works in two passes: the
 * Refusal functions judge one value each and return an empty string for a good one, then
 * TakeOptions converts the accepted texts and applies the rules that join several values. Both
 * passes parse with the same helpers, WholeIn, WholeList, Rate and RateList, and with matching
 * limits. That is why the second pass can call value() on the results without a test; a text that
 * skipped its check would make it throw.
 */
#include "OptionChecks.h"

#include "NetPort.h"
#include "NumberText.h"
#include "RegisterMap.h"

#include <QRegularExpression>
#include <algorithm>
#include <cmath>

namespace t7k5::cli {

namespace {

QString Q(const std::optional<std::string>& text) {
    return text ? QString::fromStdString(*text) : QString();
}

QString Between(long long low, long long high) {
    return QStringLiteral("%1 to %2").arg(low).arg(high);
}

// Joins the rates for a message, with "or" before the last: two rates give "9600 or 19200". The
// list must hold at least one rate, because last() needs an element.
QString RatesText() {
    QStringList rates;
    for (const int r : SensorRates)
        rates << QString::number(r);
    return rates.mid(0, rates.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" or ") + rates.last();
}

// The wide range only keeps the cast to int within bounds; IsSensorRate makes the real choice. As
// the text is read as a number, "9600.0" is taken as 9600.
std::optional<int> Rate(const QString& text) {
    const auto rate = WholeIn(text, 1, 1'000'000);
    if (!rate || !IsSensorRate(static_cast<int>(*rate)))
        return std::nullopt;
    return static_cast<int>(*rate);
}

// One rate the sensor does not have refuses the whole list, and so does a rate given twice.
std::optional<std::vector<int>> RateList(const QString& text) {
    const auto list = WholeList(text, 1, 1'000'000);
    if (!list || !std::all_of(list->begin(), list->end(), IsSensorRate))
        return std::nullopt;
    return list;
}

std::string S(const QString& text) {
    return text.toStdString();
}

// Fills in what the commands share. Options not given stay unset in LineOptions, so that a later
// step can tell "not given" from a value and choose its own default.
void TakeLine(const OptionTexts& t, Command command, LineOptions& line) {
    // The typed text is kept in any case; the number is set only for COMn, and its absence marks a
    // device path or a network name.
    if (t.port) {
        line.port = Q(t.port);
        line.portNumber = ComPortNumber(*line.port);
    }
    // A scan takes its rates as a list, so TakeScan turns --baud into a list of one instead.
    if (t.baud && command != Command::Scan)
        line.baud = Rate(Q(t.baud)).value();
    // The default stands unless --address replaces it, so the list has at least one entry.
    line.addresses = {DefaultSensorAddress};
    if (t.address)
        line.addresses = command == Command::Poll
                             ? WholeList(Q(t.address), FirstSensorAddress, LastSensorAddress).value()
                             : std::vector<int>{static_cast<int>(
                                   WholeIn(Q(t.address), FirstSensorAddress, LastSensorAddress).value())};
    if (t.timeout)
        line.timeoutMs = static_cast<int>(WholeIn(Q(t.timeout), MinTimeoutMs, MaxTimeoutMs).value());
    if (t.retries)
        line.retries = static_cast<int>(WholeIn(Q(t.retries), MinRetries, MaxRetries).value());
    if (t.gap)
        line.extraGapMs = static_cast<int>(WholeIn(Q(t.gap), MinExtraGapMs, MaxExtraGapMs).value());
    line.trace = t.trace;
}

// Anything other than csv or json becomes the table, so a misspelt format has to be stopped
// earlier, by FormatRefusal.
Format FormatOf(const std::string& text) {
    return text == "csv" ? Format::Csv : text == "json" ? Format::Json : Format::Table;
}

// Only the need for --interval is tied to the poll command; --count and --csv are taken whenever
// they are given. The output format must already be in inv, because the --csv rule compares
// against it.
QString TakePoll(const OptionTexts& t, Invocation& inv) {
    if (inv.command == Command::Poll) {
        if (!t.interval)
            return QStringLiteral("poll needs --interval MS (%1)")
                .arg(Between(MinPollIntervalMs, MaxPollIntervalMs));
        inv.intervalMs =
            static_cast<int>(WholeIn(Q(t.interval), MinPollIntervalMs, MaxPollIntervalMs).value());
    }
    if (t.count)
        inv.count = WholeIn(Q(t.count), 1, HighestPollCount).value();
    if (t.csv) {
        inv.csvPath = Q(t.csv);
        // The format is a table by default, so t.format is tested too: only a format the user
        // really typed can clash with CSV on standard output. "--csv -" alone passes, "--csv -
        // --format json" does not.
        if (inv.csvPath == QLatin1String("-") && t.format && inv.format != Format::Csv)
            return QStringLiteral("--csv - writes CSV to standard output: it does not go with --format %1")
                .arg(Q(t.format));
        // Rows on standard output are CSV even without --format; with a file path the format stays
        // as it was.
        if (inv.csvPath == QLatin1String("-"))
            inv.format = Format::Csv;
    }
    return {};
}

// Runs for every command, not just scan. It starts from all the sensor's rates and the full
// address range, and each option given replaces its whole list.
QString TakeScan(const OptionTexts& t, Invocation& inv) {
    inv.bauds.assign(SensorRates.begin(), SensorRates.end());
    if (t.bauds && t.baud)
        return QStringLiteral("scan takes --bauds or --baud, not both");
    if (t.bauds)
        inv.bauds = RateList(Q(t.bauds)).value();
    else if (t.baud)
        inv.bauds = {Rate(Q(t.baud)).value()};
    inv.scanAddresses.clear();
    for (int a = FirstSensorAddress; a <= LastSensorAddress; ++a)
        inv.scanAddresses.push_back(a);
    if (t.addresses)
        inv.scanAddresses = WholeList(Q(t.addresses), FirstSensorAddress, LastSensorAddress).value();
    inv.stopAtFirst = t.stopAtFirst;
    return {};
}

// The lowest row allowed depends on allRows, which must therefore be set before this runs. The row
// is settled before the value, because the row decides which values fit.
QString TakeRow(const OptionTexts& t, Invocation& inv) {
    const QString text = QString::fromStdString(t.arguments[0]);
    const int low = inv.allRows ? FirstHiddenParameterRow : FirstShownParameterRow;
    const auto row = WholeIn(text, low, LastParameterRow);
    if (!row)
        return inv.allRows
                   ? QStringLiteral("ROW takes %1, not \"%2\"").arg(Between(low, LastParameterRow), text)
                   : QStringLiteral("ROW takes %1 (%2 with --all-rows), not \"%3\"")
                         .arg(Between(low, LastParameterRow),
                              Between(FirstHiddenParameterRow, LastHiddenParameterRow), text);
    inv.row = static_cast<int>(*row);
    // Get has a single argument, so the second one may be read only for set.
    if (inv.command != Command::Set)
        return {};
    inv.valueText = QString::fromStdString(t.arguments[1]);
    const RowValue value = RowValueOf(inv.row, inv.valueText, t.round);
    // Without a register value the reason is in refusal, and it becomes the message of the whole
    // command line.
    if (!value.registerValue)
        return value.refusal;
    inv.registerValue = *value.registerValue;
    inv.valueNotes = value.notes;
    return {};
}

// Indexes the arguments without looking at their number: get, set-address, link and unlink need
// one, set and link a second as well.
QString TakeArguments(const OptionTexts& t, Invocation& inv) {
    switch (inv.command) {
    case Command::Get:
    case Command::Set:
        return TakeRow(t, inv);
    case Command::SetAddress:
        inv.newAddress = static_cast<int>(
            WholeIn(QString::fromStdString(t.arguments[0]), FirstSensorAddress, LastSensorAddress).value());
        inv.force = t.force;
        return {};
    case Command::Link:
    case Command::Unlink:
        inv.linkNumber = static_cast<int>(
            WholeIn(QString::fromStdString(t.arguments[0]), FirstPortNumber, LastPortNumber).value());
        if (inv.command == Command::Link) {
            inv.linkDevice = QString::fromStdString(t.arguments[1]);
            // Only an empty path is refused here; whether the device exists is not looked at.
            if (inv.linkDevice.isEmpty())
                return QStringLiteral("DEVICE needs a device path such as /dev/ttyUSB0");
        }
        return {};
    default:
        return {};
    }
}

} // namespace

// The order matters: allRows and the format are set first because the later steps read them.
QString TakeOptions(const OptionTexts& t, Invocation& inv) {
    inv.allRows = t.allRows;
    TakeLine(t, inv.command, inv.line);
    if (t.format)
        inv.format = FormatOf(*t.format);
    // All three steps run before the first message is looked at, and they run in the order
    // written. With several errors the user sees the one from the earliest step, and inv may then
    // be partly filled, so it is of use only when the result is empty.
    for (const auto& take : {TakePoll(t, inv), TakeScan(t, inv), TakeArguments(t, inv)})
        if (!take.isEmpty())
            return take;
    return {};
}

// Network names are tried first, so that a malformed one gets the parser's own reason instead of
// the general sentence about COM ports.
std::string PortRefusal(const std::string& typed) {
    const QString port = QString::fromStdString(typed);
    if (IsNetPortText(port)) {
        QString error;
        return ParseNetPort(port, error) ? std::string() : S(QStringLiteral("--port: %1").arg(error));
    }
    if (ComPortNumber(port))
        return {};
    const QString com = QStringLiteral("COM%1 to COM%2").arg(FirstPortNumber).arg(LastPortNumber);
#if defined(Q_OS_WIN)
    return S(QStringLiteral("--port takes %1, not \"%2\"").arg(com, port));
#else
    // A device path must be absolute: "/dev/ttyUSB0" passes, "ttyUSB0" is refused. Nothing is
    // opened here, so a path to a missing device passes too.
    if (port.startsWith(QLatin1Char('/')))
        return {};
    return S(
        QStringLiteral("--port takes %1 or a device path such as /dev/ttyUSB0, not \"%2\"").arg(com, port));
#endif
}

std::string RateRefusal(const std::string& text) {
    if (Rate(QString::fromStdString(text)))
        return {};
    return S(QStringLiteral("--baud takes %1, not \"%2\"").arg(RatesText(), QString::fromStdString(text)));
}

std::string RateListRefusal(const std::string& text) {
    if (RateList(QString::fromStdString(text)))
        return {};
    return S(QStringLiteral("--bauds takes rates from %1, each once, such as 9600,19200, not \"%2\"")
                 .arg(RatesText(), QString::fromStdString(text)));
}

std::string AddressRefusal(const std::string& text) {
    if (WholeIn(QString::fromStdString(text), FirstSensorAddress, LastSensorAddress))
        return {};
    return S(QStringLiteral("--address takes one address from %1, not \"%2\"")
                 .arg(Between(FirstSensorAddress, LastSensorAddress), QString::fromStdString(text)));
}

std::string AddressListRefusal(const std::string& text) {
    if (WholeList(QString::fromStdString(text), FirstSensorAddress, LastSensorAddress))
        return {};
    return S(
        QStringLiteral("--address takes addresses from %1, each once, such as 5 or 1,2,5 or 1-4, not \"%2\"")
            .arg(Between(FirstSensorAddress, LastSensorAddress), QString::fromStdString(text)));
}

std::string ScanAddressesRefusal(const std::string& text) {
    if (WholeList(QString::fromStdString(text), FirstSensorAddress, LastSensorAddress))
        return {};
    return S(QStringLiteral(
                 "--addresses takes addresses from %1, each once, such as 1-20 or 1,5,100-110, not \"%2\"")
                 .arg(Between(FirstSensorAddress, LastSensorAddress), QString::fromStdString(text)));
}

std::string FormatRefusal(const std::string& text) {
    if (text == "table" || text == "csv" || text == "json")
        return {};
    return S(
        QStringLiteral("--format takes table, csv or json, not \"%1\"").arg(QString::fromStdString(text)));
}

std::string NewAddressRefusal(const std::string& text) {
    if (WholeIn(QString::fromStdString(text), FirstSensorAddress, LastSensorAddress))
        return {};
    return S(QStringLiteral("NEW takes an address from %1, not \"%2\"")
                 .arg(Between(FirstSensorAddress, LastSensorAddress), QString::fromStdString(text)));
}

std::string PortNumberRefusal(const std::string& text) {
    if (WholeIn(QString::fromStdString(text), FirstPortNumber, LastPortNumber))
        return {};
    // The typed text is filled in last, so that a "%1" inside it is shown as typed and not
    // replaced by a later number.
    return S(QStringLiteral("N takes %1 (for COM%2 to COM%3), not \"%4\"")
                 .arg(Between(FirstPortNumber, LastPortNumber))
                 .arg(FirstPortNumber)
                 .arg(LastPortNumber)
                 .arg(QString::fromStdString(text)));
}

// The unit follows the high limit directly, so it has to bring its own leading space, as in " ms";
// an empty one adds nothing.
std::string WholeRefusal(const char* option, long long low, long long high, const char* unit,
                         const std::string& text) {
    if (WholeIn(QString::fromStdString(text), low, high))
        return {};
    return S(QStringLiteral("%1 takes %2%3, not \"%4\"")
                 .arg(QLatin1String(option), Between(low, high), QLatin1String(unit),
                      QString::fromStdString(text)));
}

// The number is parsed as a double and must equal its own floor, which lets "7.0" through and
// stops "7.5". Both limits belong to the range. Because the range is checked first, the cast at
// the end cannot overflow, and an infinite or not-a-number value never reaches it.
std::optional<long long> WholeIn(const QString& text, long long low, long long high) {
    const std::optional<double> number = ParseNumber(text.toStdString());
    if (!number || std::floor(*number) != *number || *number < static_cast<double>(low) ||
        *number > static_cast<double>(high))
        return std::nullopt;
    return static_cast<long long>(*number);
}

// Keeps the order typed: "5,1-3" gives 5, 1, 2, 3. One bad part refuses the whole list: an empty
// part as in "1,,2", a range that runs backwards as in "4-1", or a number met twice as in "1-3,2".
std::optional<std::vector<int>> WholeList(const QString& text, int low, int high) {
    std::vector<int> values;
    for (const QString& part : text.split(QLatin1Char(','))) {
        // A range: two whole numbers around a '-' that is not a sign ("1-10"; "-1" is no range).
        const qsizetype dash = part.indexOf(QLatin1Char('-'), 1);
        const auto first = WholeIn(dash > 0 ? part.left(dash) : part, low, high);
        // A single number is treated as a range from itself to itself, so one loop serves both.
        const auto last = dash > 0 ? WholeIn(part.mid(dash + 1), low, high) : first;
        if (!first || !last || *first > *last)
            return std::nullopt;
        for (auto v = static_cast<int>(*first); v <= *last; ++v) {
            if (std::find(values.begin(), values.end(), v) != values.end())
                return std::nullopt;
            values.push_back(v);
        }
    }
    return values;
}

// The pattern allows one or two digits without a leading zero, so "com4" is 4 while "COM04" and
// "COM100" are refused. COM17 to COM99 fit the pattern too, which is why the limits are checked
// afterwards.
std::optional<int> ComPortNumber(const QString& text) {
    static const QRegularExpression com(QStringLiteral("^COM([1-9][0-9]?)$"),
                                        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = com.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const int number = match.captured(1).toInt();
    if (number < FirstPortNumber || number > LastPortNumber)
        return std::nullopt;
    return number;
}

// Padded with zeros to four digits, so 254 gives 00FE.
QString RegisterHex(uint16_t value) {
    return QStringLiteral("%1").arg(value, 4, 16, QLatin1Char('0')).toUpper();
}

// Goes through parsing, rounding, range and read-back in turn, and the first failure sets refusal
// and leaves registerValue empty. Notes do not stop the value from being sent; they tell how it
// differs from what was typed.
RowValue RowValueOf(int row, const QString& text, bool round) {
    RowValue result;
    const bool signedRow = row == SignedParameterRow;
    const long long high = signedRow ? HighestSignedValue : HighestUnsignedValue;
    const QString range =
        signedRow ? QStringLiteral("VALUE for row %1 (signed) takes %2")
                        .arg(row)
                        .arg(Between(LowestRegisterValue, high))
                  : QStringLiteral("VALUE for row %1 takes %2 (a negative one down to %3 goes out as its "
                                   "two's complement)")
                        .arg(row)
                        .arg(Between(0, high))
                        .arg(LowestRegisterValue);
    const std::optional<double> number = ParseNumber(text.toStdString());
    if (!number) {
        result.refusal = QStringLiteral("VALUE takes a number, not \"%1\"; %2").arg(text, range);
        return result;
    }
    // As the window holds a typed number: in single precision, halves rounded to the even neighbour.
    const double held = static_cast<float>(*number);
    // Halves go to the even neighbour: 2.5 becomes 2 and 3.5 becomes 4. Since the comparison below
    // uses the single-precision value, 12.00000001 is already 12 here and needs no --round.
    const double whole = RoundHalfEven(held);
    if (whole != held && !round) {
        // The message shows what --round would send. A value such as -0.4 rounds to negative zero,
        // which is replaced by 0 so that no "-0" is printed.
        result.refusal =
            QStringLiteral("VALUE %1 is not a whole number: give --round to send it rounded (%2)")
                .arg(text)
                .arg(whole == 0 ? 0 : whole);
        return result;
    }
    // The range is checked before the cast to an integer, since casting a double that does not fit
    // is undefined. ParameterRegisterValue may still give nothing, and that is refused with the
    // same sentence.
    const std::optional<uint16_t> register_ =
        whole < static_cast<double>(LowestRegisterValue) || whole > static_cast<double>(high)
            ? std::nullopt
            : ParameterRegisterValue(row, static_cast<int64_t>(whole));
    if (!register_) {
        result.refusal = QStringLiteral("%1, not \"%2\"").arg(range, text);
        return result;
    }
    const auto value = static_cast<long long>(whole);
    const uint16_t pattern = *register_;
    if (whole != held)
        result.notes << QStringLiteral("%1 is rounded: %2 is sent").arg(text).arg(value);
    // What the row shows for the pattern, as the window decodes it: a negative value on an unsigned row
    // reads back as its two's complement, and -32768 on the signed row as 32768.
    if (ParameterValue(row, pattern) != value)
        result.notes << QStringLiteral("%1 is written as %2; row %3 reads back as %4")
                            .arg(value)
                            .arg(RegisterHex(pattern))
                            .arg(row)
                            .arg(ParameterValue(row, pattern));
    result.registerValue = pattern;
    return result;
}

} // namespace t7k5::cli
