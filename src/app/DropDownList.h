#pragma once

#include <QComboBox>

namespace t7k5 {

// A drop-down list with an editable text field, as the serial group uses it:
// - Click() is emitted when the user picks an entry, and at once (nested in the caller) when code
//   selects an entry with selectEntry();
// - typing into the text field, confirming it with Enter or leaving the field emits nothing,
//   and the typed text is never read by the handlers;
// - ListIndex() is -1 while no entry is selected; the field then shows the design text.
class DropDownList : public QComboBox {
    Q_OBJECT
public:
    explicit DropDownList(QWidget* parent = nullptr);

    int ListIndex() const;
    // Selects entry index (or none, for -1) and runs the Click handler before returning.
    void selectEntry(int index);
    // Shows text in the field with no entry selected (the design-time state).
    void showDesignText(const QString& text);

Q_SIGNALS:
    void Click();
};

} // namespace t7k5
