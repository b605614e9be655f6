#include "Verdicts.h"

namespace t7k5 {

QString StatusName(const ReplyJudgement& judgement) {
    switch (judgement.verdict) {
    case ReplyVerdict::Right:
        return QStringLiteral("ok");
    case ReplyVerdict::NoReply:
        return QStringLiteral("timeout");
    case ReplyVerdict::CrcError:
        return QStringLiteral("crc");
    case ReplyVerdict::OtherAddress:
        return QStringLiteral("address");
    case ReplyVerdict::OtherFunction:
        return QStringLiteral("function");
    case ReplyVerdict::WrongLength:
        return QStringLiteral("length");
    case ReplyVerdict::WrongEcho:
        return QStringLiteral("echo");
    case ReplyVerdict::Exception:
        return QStringLiteral("exception-%1").arg(judgement.exceptionCode);
    }
    return QStringLiteral("unknown");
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
        break;
    }
    const QString code =
        QStringLiteral("exception %1")
            .arg(QString::number(judgement.exceptionCode, 16).toUpper(), 2, QLatin1Char('0'));
    const std::string_view name = ExceptionName(judgement.exceptionCode);
    if (name.empty())
        return code;
    return QStringLiteral("%1 \"%2\"")
        .arg(code, QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size())));
}

} // namespace t7k5
