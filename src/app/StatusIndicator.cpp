#include "StatusIndicator.h"

#include <QWidget>
#include <algorithm>

namespace t7k5 {

StatusIndicator::StatusIndicator(QWidget* red, QWidget* yellow, QWidget* green)
    : images_{red, yellow, green} {
    // Stack them back to front so that red ends up in front.
    for (auto it = order_.rbegin(); it != order_.rend(); ++it)
        widgetOf(*it)->raise();
}

void StatusIndicator::bringToFront(StatusImage image) {
    auto it = std::find(order_.begin(), order_.end(), image);
    std::rotate(order_.begin(), it, it + 1);
    widgetOf(image)->raise();
}

QWidget* StatusIndicator::widgetOf(StatusImage image) const {
    return images_[static_cast<std::size_t>(image)];
}

} // namespace t7k5
