/*
 * Translates what came of a request in two steps: StatusOf reduces a judgement or a whole exchange
 * to an ExchangeStatus, and StatusWord turns that into the fixed word that programs read.
 * VerdictText goes straight from the judgement to wording for people and knows nothing of the
 * port. The functions keep no state, so they can be called in any order.
 */
#include "Verdicts.h"

namespace t7k5 {

ExchangeStatus StatusOf(const ReplyJudgement& judgement) {
    switch (judgement.verdict) {
    case ReplyVerdict::Right:
        return ExchangeStatus::Ok;
    case ReplyVerdict::NoReply:
        return ExchangeStatus::Timeout;
    case ReplyVerdict::CrcError:
        return ExchangeStatus::Crc;
    case ReplyVerdict::OtherAddress:
        return ExchangeStatus::Address;
    case ReplyVerdict::OtherFunction:
        return ExchangeStatus::Function;
    case ReplyVerdict::WrongLength:
        return ExchangeStatus::Length;
    case ReplyVerdict::WrongEcho:
        return ExchangeStatus::Echo;
    case ReplyVerdict::Exception:
        return ExchangeStatus::Exception;
    }
    // The switch has no default, so a compiler can warn when a new verdict is left out; a value
    // outside the enum ends here.
    return ExchangeStatus::Timeout;
}

ExchangeStatus StatusOf(const Exchange& exchange) {
    // A closed line does not override a right reply: one that was complete before the close stays
    // Ok.
    if (!exchange.sent || (exchange.lineClosed && !exchange.judgement.right()))
        return ExchangeStatus::Port;
    return StatusOf(exchange.judgement);
}

QString StatusWord(ExchangeStatus status, uint8_t exceptionCode) {
    switch (status) {
    case ExchangeStatus::Ok:
        return QStringLiteral("ok");
    case ExchangeStatus::Timeout:
        return QStringLiteral("timeout");
    case ExchangeStatus::Crc:
        return QStringLiteral("crc");
    case ExchangeStatus::Address:
        return QStringLiteral("address");
    case ExchangeStatus::Function:
        return QStringLiteral("function");
    case ExchangeStatus::Length:
        return QStringLiteral("length");
    case ExchangeStatus::Echo:
        return QStringLiteral("echo");
    case ExchangeStatus::Exception:
        // Decimal here but hexadecimal in VerdictText: code 11 gives "exception-11" here and
        // "exception 0B" there.
        return QStringLiteral("exception-%1").arg(exceptionCode);
    case ExchangeStatus::Port:
        return QString::fromLatin1(PortStatus);
    }
    return QStringLiteral("unknown");
}

QString StatusWord(const Exchange& exchange) {
    return StatusWord(StatusOf(exchange), exchange.judgement.exceptionCode);
}

QString StatusName(const ReplyJudgement& judgement) {
    return StatusWord(StatusOf(judgement), judgement.exceptionCode);
}

QString VerdictText(const ReplyJudgement& judgement) {
    switch (judgement.verdict) {
    case ReplyVerdict::Right:
        return QStringLiteral("right reply");
    case ReplyVerdict::NoReply:
        return QStringLiteral("time-out");
    case ReplyVerdict::CrcError:
        return QStringLiteral("CRC error");
    case ReplyVerdict::OtherAddress:
        return QStringLiteral("other address");
    case ReplyVerdict::OtherFunction:
        return QStringLiteral("other function code");
    case ReplyVerdict::WrongLength:
        return QStringLiteral("wrong length");
    case ReplyVerdict::WrongEcho:
        return QStringLiteral("wrong echo");
    case ReplyVerdict::Exception:
        // Leaves the switch because this wording is built from the code below.
        break;
    }
    const QString code =
        QStringLiteral("exception %1")
            .arg(QString::number(judgement.exceptionCode, 16).toUpper(), 2, QLatin1Char('0'));
    // A string_view need not end in a null byte, so its length is passed along when it is
    // converted.
    const std::string_view name = ExceptionName(judgement.exceptionCode);
    if (name.empty())
        return code;
    return QStringLiteral("%1 \"%2\"")
        .arg(code, QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size())));
}

} // namespace t7k5
