/*
 * Tallies the polls of a run and words them as one line. Each add() counts a poll under one
 * outcome, so ok, timeout, port and refused together make up polls. text() works out the refused
 * total and the response figures afresh from what add() has stored, and changes nothing, so it can
 * be called at any point.
 */
#include "PollSummary.h"

#include "Rows.h"

#include <QStringList>
#include <algorithm>
#include <cmath>

namespace t7k5::cli {

// Takes the values as a copy, so sorting leaves the caller's order alone. For 10, 20, 30, 40 and
// 0.5 the rank is ceil(2.0) = 2, giving 20 and no average of the middle two.
double Percentile(std::vector<double> values, double fraction) {
    // Needed before the clamp below, whose upper limit would otherwise be 0, under its lower limit
    // of 1.
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    const auto rank = static_cast<std::size_t>(std::ceil(fraction * static_cast<double>(values.size())));
    return values[std::clamp<std::size_t>(rank, 1, values.size()) - 1];
}

void PollSummary::add(ExchangeStatus status, const QString& word, std::optional<double> responseMs,
                      int retries) {
    ++polls_;
    retries_ += retries;
    switch (status) {
    case ExchangeStatus::Ok:
        ++good_;
        // An ok poll without a time still counts as good; it is just left out of the response
        // figures.
        if (responseMs)
            responseMs_.push_back(*responseMs);
        return;
    case ExchangeStatus::Timeout:
        ++timeouts_;
        return;
    case ExchangeStatus::Port:
        ++port_;
        return;
    default:
        ++refused_[word];
        return;
    }
}

QString PollSummary::text() const {
    long refused = 0;
    QStringList reasons;
    // The map is sorted by reason, so the reasons come out in the same order whatever order they
    // occurred in.
    for (const auto& [reason, count] : refused_) {
        refused += count;
        reasons << QStringLiteral("%1 %2").arg(reason).arg(count);
    }
    QString text = QStringLiteral("polls %1, ok %2, timeout %3, refused %4")
                       .arg(polls_)
                       .arg(good_)
                       .arg(timeouts_)
                       .arg(refused);
    if (!reasons.isEmpty())
        text += QStringLiteral(" (%1)").arg(reasons.join(QStringLiteral(", ")));
    text += QStringLiteral(", port %1, retries %2").arg(port_).arg(retries_);
    if (responseMs_.empty())
        return text + QStringLiteral("; no response times");
    return text + QStringLiteral("; response min %1 / median %2 / p99 %3 ms")
                      .arg(MillisecondsText(*std::min_element(responseMs_.begin(), responseMs_.end())),
                           MillisecondsText(Percentile(responseMs_, 0.5)),
                           MillisecondsText(Percentile(responseMs_, 0.99)));
}

} // namespace t7k5::cli
