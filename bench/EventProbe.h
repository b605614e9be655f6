#pragma once

#include <QApplication>
#include <QString>
#include <array>
#include <cstdint>
#include <map>
#include <vector>

namespace t7k5::bench {

// What the window's thread was busy with, by kind of event.
enum class Busy { Paint, SerialNotifier, QueuedCall, Timer, Other };
constexpr int BusyKinds = 5;
const char* BusyName(Busy kind);
const char* BusyKey(Busy kind); // one word, for the children's reports

// The bench's application object. It times the events that the event loop hands out at the top
// level (nested deliveries count within their parent), so the time between a query and its decoded
// reply can be laid out by what the window's thread did meanwhile (recording), and a polling
// process can say where its time goes (accumulating: totals by kind, and the paint events by widget).
class ProbedApplication : public QApplication {
public:
    struct Slice {
        int64_t startNs;
        int64_t endNs;
        Busy kind;
        int type;                  // QEvent::Type
        const char* receiverClass; // static storage of the receiver's meta-object
    };

    ProbedApplication(int& argc, char** argv) : QApplication(argc, argv) {}
    bool notify(QObject* receiver, QEvent* event) override;

    void setRecording(bool on) { recording_ = on; }
    std::vector<Slice> takeSlices();

    void setAccumulating(bool on) { accumulating_ = on; }
    const std::array<double, BusyKinds>& totalsMs() const { return totalsMs_; }
    // Paint time by widget name (its class where it has none), in ms.
    std::map<QString, double> paintMsByWidget() const;

    // The application object when it is a probed one, else null.
    static ProbedApplication* instance();

    // Busy time of each kind inside [fromNs, toNs], in ms.
    static std::vector<double> BusyIn(const std::vector<Slice>& slices, int64_t fromNs, int64_t toNs);

private:
    bool recording_ = false;
    bool accumulating_ = false;
    int depth_ = 0;
    std::vector<Slice> slices_;
    std::array<double, BusyKinds> totalsMs_{};
    // By receiver, named when first seen: the probe runs inside every event it times, so it looks up
    // a pointer there rather than copying and comparing names.
    struct WidgetPaint {
        const QObject* widget;
        QString name;
        int64_t ns;
    };
    std::vector<WidgetPaint> paintByWidget_;
};

} // namespace t7k5::bench
