#include "DropDownList.h"

#include <QLineEdit>

namespace t7k5 {

DropDownList::DropDownList(QWidget* parent) : QComboBox(parent) {
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    // Typed text stays as typed: no completion from the entries.
    setCompleter(nullptr);
    // An editable QComboBox picks the entry whose text equals the field's (ignoring case) and emits
    // activated when the field is confirmed with Enter or loses the focus. The window's lists run
    // their Click handler only when an entry is picked, and typed text selects nothing, so the
    // field's own confirmation is cut off from the list.
    disconnect(lineEdit(), &QLineEdit::editingFinished, this, nullptr);
    disconnect(lineEdit(), &QLineEdit::returnPressed, this, nullptr);
    // What is left emits activated only for a pick: an entry of the popup (mouse or keyboard), or
    // the arrow and page keys or the wheel stepping to another entry.
    connect(this, &QComboBox::activated, this, [this] { Q_EMIT Click(); });
}

int DropDownList::ListIndex() const {
    return currentIndex();
}

void DropDownList::selectEntry(int index) {
    if (index < -1 || index >= count())
        index = -1;
    setCurrentIndex(index);
    // Selecting the entry that is already current leaves typed text in the field; show the entry.
    if (index >= 0)
        setEditText(itemText(index));
    Q_EMIT Click();
}

void DropDownList::showDesignText(const QString& text) {
    setCurrentIndex(-1);
    setEditText(text);
}

} // namespace t7k5
