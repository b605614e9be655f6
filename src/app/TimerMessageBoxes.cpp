#include "TimerMessageBoxes.h"

namespace t7k5 {

namespace {

QString KeyOf(const MessageBox& box) {
    return box.title + QChar(0) + box.text;
}

} // namespace

void TimerMessageBoxes::show(const MessageBox& box) {
    const QString key = KeyOf(box);
    if (open_.contains(key))
        return;
    open_.insert(key);
    boxes_.show(box); // returns once the user has pressed OK
    open_.remove(key);
}

bool TimerMessageBoxes::isOpen(const MessageBox& box) const {
    return open_.contains(KeyOf(box));
}

} // namespace t7k5
