// The one way the benchmark programs take a sample's order statistics: the median is the middle value (the
// mean of the two middle ones for an even count), p99 the nearest-rank 99th percentile, whatever the order
// the values came in.
#include "Summary.h"

#include <QTest>
#include <algorithm>
#include <numeric>
#include <random>

using namespace t7k5::bench;

namespace {

// Holds 1 to n once each, so the k-th smallest value is k and the expected figures can be read off
// the ranks. The fixed seed gives the same shuffled order in every run.
std::vector<double> OneTo(int n) {
    std::vector<double> v(static_cast<std::size_t>(n));
    std::iota(v.begin(), v.end(), 1.0);
    std::shuffle(v.begin(), v.end(), std::mt19937(7));
    return v;
}

} // namespace

class SummaryTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void orderStatistics_data() {
        QTest::addColumn<std::vector<double>>("values");
        QTest::addColumn<double>("min");
        QTest::addColumn<double>("median");
        QTest::addColumn<double>("p99");
        QTest::addColumn<double>("max");
        QTest::addColumn<double>("mean");
        // The braces make a list holding the one value 5, not five zeros.
        QTest::newRow("one value") << std::vector<double>{5} << 5.0 << 5.0 << 5.0 << 5.0 << 5.0;
        QTest::newRow("odd count, unsorted")
            << std::vector<double>{3, 1, 2} << 1.0 << 2.0 << 3.0 << 3.0 << 2.0;
        // Sorted this is 1, 2, 3, 4: the median is (2 + 3) / 2 = 2.5, and p99 has rank 0.99 * 4 =
        // 3.96, rounded up to 4, the largest value.
        QTest::newRow("even count: the two middle ones")
            << std::vector<double>{4, 1, 3, 2} << 1.0 << 2.5 << 4.0 << 4.0 << 2.5;
        // Rank 0.99 * 100 = 99 exactly, so p99 is 99 and not the maximum.
        QTest::newRow("100 values: p99 is the 99th") << OneTo(100) << 1.0 << 50.5 << 99.0 << 100.0 << 50.5;
        QTest::newRow("200 values: p99 is the 198th")
            << OneTo(200) << 1.0 << 100.5 << 198.0 << 200.0 << 100.5;
        // Rank 0.99 * 50 = 49.5 rounds up to 50, so p99 and the maximum are the same value.
        QTest::newRow("50 values: p99 is the largest") << OneTo(50) << 1.0 << 25.5 << 50.0 << 50.0 << 25.5;
    }
    void orderStatistics() {
        QFETCH(std::vector<double>, values);
        QFETCH(double, min);
        QFETCH(double, median);
        QFETCH(double, p99);
        QFETCH(double, max);
        QFETCH(double, mean);
        const Summary s = Summarize(values);
        QCOMPARE(s.count, values.size());
        QCOMPARE(s.min, min);
        QCOMPARE(s.median, median);
        QCOMPARE(s.p99, p99);
        QCOMPARE(s.max, max);
        QCOMPARE(s.mean, mean);
    }

    // No value stands at any rank here, so zeros are the agreed answer and count is what tells an
    // empty sample from one of zeros.
    void emptySampleIsAllZero() {
        const Summary s = Summarize({});
        QCOMPARE(s.count, std::size_t{0});
        QCOMPARE(s.median, 0.0);
        QCOMPARE(s.p99, 0.0);
    }
};

QTEST_GUILESS_MAIN(SummaryTest)
#include "tst_summary.moc"
