/*
 * Builds the text lines of a traffic trace: local time with its UTC offset, a tag for sent,
 * received or note, then upper-case hex bytes or words. A verdict or note follows a separator,
 * which is left out when there is nothing to add.
 */
#include "TraceText.h"

#include "Line.h"
#include "Verdicts.h"

namespace t7k5 {

namespace {

QString HexOf(const QByteArray& bytes) {
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

QString WithVerdict(QString line, const QString& verdict) {
    if (!verdict.isEmpty())
        line += QStringLiteral(" : ") + verdict;
    return line;
}

} // namespace

QString LocalIsoTime(const QDateTime& time) {
    const QDateTime local = time.toLocalTime();
    const int offset = local.offsetFromUtc();
    // The sign is written apart from the digits, or it would be lost when the hour is 0: -1800 s
    // gives 30 minutes, "-00:30".
    const int minutes = (offset < 0 ? -offset : offset) / 60;
    return local.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) +
           (offset < 0 ? QLatin1Char('-') : QLatin1Char('+')) +
           QStringLiteral("%1:%2")
               .arg(minutes / 60, 2, 10, QLatin1Char('0'))
               .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

QDateTime WallTimeOf(qint64 monotonicNs) {
    // The stamp's age is measured on the steady clock and taken off the present wall time, in
    // whole milliseconds: 2,500,000 ns ago counts as 2 ms.
    const qint64 agoMs = (MonotonicNs() - monotonicNs) / 1'000'000;
    return QDateTime::currentDateTime().addMSecs(-agoMs);
}

QString TraceVerdict(const ReplyJudgement& judgement, double responseMs, const QString& detail) {
    QString text = StatusName(judgement);
    // The caller's detail replaces the verdict's own words; a right reply without detail gets no
    // brackets.
    const QString words = detail.isEmpty() && !judgement.right() ? VerdictText(judgement) : detail;
    if (!words.isEmpty())
        text += QStringLiteral(" (%1)").arg(words);
    return text + QStringLiteral(" %1 ms").arg(responseMs, 0, 'f', 1);
}

QString SentLine(const QDateTime& time, const QByteArray& bytes) {
    return LocalIsoTime(time) + QStringLiteral(" tx ") + HexOf(bytes);
}

QString ReceivedLine(const QDateTime& time, const QByteArray& bytes, const QString& verdict) {
    return WithVerdict(LocalIsoTime(time) + QStringLiteral(" rx ") + HexOf(bytes), verdict);
}

QString NoteLine(const QDateTime& time, const QString& note) {
    return WithVerdict(LocalIsoTime(time) + QStringLiteral(" --"), note);
}

} // namespace t7k5
