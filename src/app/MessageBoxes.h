#pragma once

#include <QString>

class QWidget;

namespace t7k5 {

// The title that message boxes without a title of their own show.
inline QString ApplicationTitle() {
    return QStringLiteral("T7K5");
}

// A modal message box with an OK button only.
struct MessageBox {
    QString text;
    QString title;            // empty: the application's title
    bool exclamation = false; // the exclamation icon; otherwise no icon
};

// Every message the window shows goes through here: real modal boxes in the program,
// recorded ones in tests. show() returns once the user has pressed OK.
class MessageBoxes {
public:
    virtual ~MessageBoxes() = default;
    virtual void show(const MessageBox& box) = 0;
};

// Real boxes: a nested event loop, so timer ticks and serial events go on while the box is open.
class ModalMessageBoxes final : public MessageBoxes {
public:
    explicit ModalMessageBoxes(QWidget* parent) : parent_(parent) {}
    void show(const MessageBox& box) override;

private:
    QWidget* parent_;
};

} // namespace t7k5
