#pragma once

#include "MessageBoxes.h"

#include <QEventLoop>
#include <QStringList>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <vector>

namespace t7k5::test {

// Message boxes that stay open, as a technician who has not yet pressed OK leaves them: show() runs an
// event loop of its own, as a real modal box does, until the test closes the box (or a safety time
// has passed, so that a failing test never hangs). While a box is open the test's own loop does not run:
// whileOpen is called from inside the box's loop once it has opened, with the number of boxes shown.
class HoldingMessageBoxes final : public MessageBoxes {
public:
    void show(const MessageBox& box) override {
        shown.push_back(box);
        QEventLoop loop;
        open_.push_back(&loop);
        QTimer::singleShot(SafetyMs, &loop, &QEventLoop::quit);
        const int nth = static_cast<int>(shown.size());
        if (whileOpen)
            QTimer::singleShot(0, &loop, [this, nth] { whileOpen(nth); });
        loop.exec();
        open_.erase(std::find(open_.begin(), open_.end(), &loop));
    }

    int openCount() const { return static_cast<int>(open_.size()); }
    // Presses OK on the box opened last.
    void closeNewest() {
        if (!open_.empty())
            open_.back()->quit();
    }
    QStringList texts() const {
        QStringList out;
        for (const auto& b : shown)
            out << b.text;
        return out;
    }

    std::vector<MessageBox> shown;
    std::function<void(int nth)> whileOpen;

private:
    static constexpr int SafetyMs = 20000;
    std::vector<QEventLoop*> open_;
};

} // namespace t7k5::test
