#pragma once

#include "MessageBoxes.h"

#include <QSet>
#include <QString>

namespace t7k5 {

// The message boxes of one timer's handler. The timer goes on ticking while one of its boxes is open,
// and each tick is handled (counted, checked, its query sent when the check passes) inside the box's
// event loop; a message that this handler already has open is not opened a second time, so the boxes
// never nest without end while a fault lasts. Once it is closed, the next tick that fails shows it again.
class TimerMessageBoxes final : public MessageBoxes {
public:
    explicit TimerMessageBoxes(MessageBoxes& boxes) : boxes_(boxes) {}

    void show(const MessageBox& box) override;
    bool isOpen(const MessageBox& box) const;

private:
    MessageBoxes& boxes_;
    QSet<QString> open_;
};

} // namespace t7k5
