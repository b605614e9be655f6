/*
 * Times the events that Qt delivers, by overriding the application's notify(). With recording on,
 * each top-level event becomes a slice with start and end; with accumulating on, its time is added
 * to a total for its kind, and nested paint events are added up by widget. takeSlices hands the
 * slices over, and BusyIn then works out how much of a given span each kind took.
 */
#include "EventProbe.h"

#include "Support.h"

#include <QEvent>
#include <algorithm>

namespace t7k5::bench {

namespace {

// SockAct is what socket notifiers receive, and MetaCall carries queued signals and invocations.
Busy KindOf(const QEvent* event) {
    switch (event->type()) {
    case QEvent::UpdateRequest:
    case QEvent::UpdateLater:
    case QEvent::Paint:
    case QEvent::LayoutRequest:
    case QEvent::PolishRequest:
        return Busy::Paint;
    case QEvent::SockAct:
        return Busy::SerialNotifier;
    case QEvent::MetaCall:
        return Busy::QueuedCall;
    case QEvent::Timer:
        return Busy::Timer;
    default:
        return Busy::Other;
    }
}

} // namespace

const char* BusyName(Busy kind) {
    switch (kind) {
    case Busy::Paint:
        return "painting";
    case Busy::SerialNotifier:
        return "port notifiers";
    case Busy::QueuedCall:
        return "queued calls";
    case Busy::Timer:
        return "timers";
    case Busy::Other:
        return "other events";
    }
    return "?";
}

const char* BusyKey(Busy kind) {
    switch (kind) {
    case Busy::Paint:
        return "painting";
    case Busy::SerialNotifier:
        return "notifiers";
    case Busy::QueuedCall:
        return "queued";
    case Busy::Timer:
        return "timers";
    case Busy::Other:
        return "other";
    }
    return "?";
}

// depth_ tells an event from the loop (0) from one sent while another is being handled. Nested
// events are timed only when they are paints and accumulating is on.
bool ProbedApplication::notify(QObject* receiver, QEvent* event) {
    const bool top = depth_ == 0;
    const bool timeIt = top ? recording_ || accumulating_ : accumulating_ && event->type() == QEvent::Paint;
    if (!timeIt) {
        // Untimed deliveries are counted too, or an event nested in one would pass for a top-level
        // event.
        ++depth_;
        const bool handled = QApplication::notify(receiver, event);
        --depth_;
        return handled;
    }
    // Taken before delivery: the event may delete its receiver.
    const Busy kind = KindOf(event);
    const int type = static_cast<int>(event->type());
    const char* receiverClass = recording_ ? receiver->metaObject()->className() : nullptr;
    ++depth_;
    const int64_t start = NowNs();
    const bool handled = QApplication::notify(receiver, event);
    const int64_t end = NowNs();
    --depth_;
    // Nested paint time goes to its widget only: the totals already hold it as part of the outer
    // event.
    if (!top) {
        auto it = std::find_if(paintByWidget_.begin(), paintByWidget_.end(),
                               [receiver](const WidgetPaint& p) { return p.widget == receiver; });
        if (it == paintByWidget_.end()) {
            const QString name = receiver->objectName();
            paintByWidget_.push_back(
                {receiver, name.isEmpty() ? QString::fromLatin1(receiver->metaObject()->className()) : name,
                 0});
            it = paintByWidget_.end() - 1;
        }
        it->ns += end - start;
        return handled;
    }
    if (recording_)
        slices_.push_back({start, end, kind, type, receiverClass});
    if (accumulating_)
        totalsMs_[static_cast<std::size_t>(kind)] += NsToMs(end - start);
    return handled;
}

std::map<QString, double> ProbedApplication::paintMsByWidget() const {
    std::map<QString, double> byName;
    // Widgets that share a name, or a class where they have none, are added together.
    for (const WidgetPaint& p : paintByWidget_)
        byName[p.name] += NsToMs(p.ns);
    return byName;
}

// Swapping leaves the recorder empty, so each slice is handed out once.
std::vector<ProbedApplication::Slice> ProbedApplication::takeSlices() {
    std::vector<Slice> taken;
    taken.swap(slices_);
    return taken;
}

ProbedApplication* ProbedApplication::instance() {
    return dynamic_cast<ProbedApplication*>(QCoreApplication::instance());
}

std::vector<double> ProbedApplication::BusyIn(const std::vector<Slice>& slices, int64_t fromNs,
                                              int64_t toNs) {
    std::vector<double> busy(BusyKinds, 0.0);
    for (const Slice& s : slices) {
        // Clips the slice to the span: one from 10 to 30 ms in a span from 20 to 50 counts 10 ms.
        // Slices outside give b <= a and add nothing.
        const int64_t a = std::max(s.startNs, fromNs);
        const int64_t b = std::min(s.endNs, toNs);
        if (b > a)
            busy[static_cast<std::size_t>(s.kind)] += NsToMs(b - a);
    }
    return busy;
}

} // namespace t7k5::bench
