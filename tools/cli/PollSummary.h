#pragma once

#include "Verdicts.h"

#include <QString>
#include <map>
#include <optional>
#include <vector>

namespace t7k5::cli {

// What a poll came to, for the summary at its end: polls, good ones, time-outs, refused replies by
// reason, rows without a port, retries, and the response times of the good ones.
class PollSummary {
public:
    // status: what came of the poll; word: its status word (the refused ones are counted by it).
    void add(ExchangeStatus status, const QString& word, std::optional<double> responseMs, int retries);
    // "polls 120, ok 117, timeout 2, refused 1 (crc 1), port 0, retries 3; response min 15.2 / median
    // 16.0 / p99 19.8 ms"
    QString text() const;

    long polls() const { return polls_; }
    long good() const { return good_; }

private:
    long polls_ = 0;
    long good_ = 0;
    long timeouts_ = 0;
    long port_ = 0;
    long retries_ = 0;
    std::map<QString, long> refused_;
    std::vector<double> responseMs_;
};

// The value at the rank of fraction (0..1) of sorted values, nearest rank.
double Percentile(std::vector<double> values, double fraction);

} // namespace t7k5::cli
