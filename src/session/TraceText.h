#pragma once

#include "ReplyCheck.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QtGlobal>
#include <optional>

namespace t7k5 {

// The lines of a traffic trace, one a line, each starting with the local time to the millisecond:
//   2025-06-01T10:00:00.123+02:00 tx 64 03 00 00 00 05 8C 3C
//   2025-06-01T10:00:00.140+02:00 rx 64 03 0A 09 29 16 2E 04 D2 07 3A 0C 8A 51 A7 : ok 16.9 ms
//   2025-06-01T10:00:00.610+02:00 rx 64 03 : unasked
//   2025-06-01T10:00:01.623+02:00 -- : timeout (time-out) 500.2 ms
// tx is a frame handed to the device; rx is one reply, its bytes gathered over however many reads they
// came in, at the time of its last byte and with the verdict on it after " : " (also a reply that was
// never whole, with the verdict it ended on); noise, bytes that came with no request waiting, is an rx
// line a read marked "unasked". A verdict with no bytes to carry it (nothing came) and other notes stand
// on a "--" line.

// Local time as ISO 8601 to the millisecond, with its offset from UTC: 2025-06-01T10:00:00.123+02:00.
QString LocalIsoTime(const QDateTime& time);
// The local time at which the steady clock (MonotonicNs) stood at monotonicNs.
QDateTime WallTimeOf(qint64 monotonicNs);

// A verdict as the trace writes it: the status word, the words for a person where they say more, and
// the response time: "ok 16.9 ms", "crc (CRC error) 17.0 ms".
QString TraceVerdict(const ReplyJudgement& judgement, double responseMs, const QString& detail = {});

QString SentLine(const QDateTime& time, const QByteArray& bytes);
QString ReceivedLine(const QDateTime& time, const QByteArray& bytes, const QString& verdict = {});
QString NoteLine(const QDateTime& time, const QString& note);

} // namespace t7k5
