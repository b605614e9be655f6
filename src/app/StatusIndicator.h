#pragma once

#include <array>

class QWidget;

namespace t7k5 {

enum class StatusImage { NotConnected, Yellow, Connected }; // red, yellow, green

// Three images on one spot; the one in front is the one seen. Bringing one to the front
// is the only operation; the other two keep their order behind it.
class StatusIndicator {
public:
    // imgNotConnected, ImgYellow, imgConnected; the red one starts in front.
    StatusIndicator(QWidget* red, QWidget* yellow, QWidget* green);

    void bringToFront(StatusImage image);
    StatusImage front() const { return order_[0]; }
    // Front to back.
    const std::array<StatusImage, 3>& order() const { return order_; }

private:
    QWidget* widgetOf(StatusImage image) const;

    std::array<QWidget*, 3> images_;
    std::array<StatusImage, 3> order_{StatusImage::NotConnected, StatusImage::Yellow, StatusImage::Connected};
};

} // namespace t7k5
