#include "DropDownList.h"

#include <QLineEdit>

namespace t7k5 {

DropDownList::DropDownList(QWidget* parent) : QComboBox(parent) {
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    // Confirming typed text with Enter would pick the entry of the same text: the window's lists
    // run their Click handler only when an entry is picked.
    disconnect(lineEdit(), &QLineEdit::returnPressed, this, nullptr);
    connect(this, &QComboBox::activated, this, [this] { Q_EMIT Click(); });
}

int DropDownList::ListIndex() const { return currentIndex(); }

void DropDownList::selectEntry(int index) {
    setCurrentIndex(index);
    Q_EMIT Click();
}

void DropDownList::showDesignText(const QString& text) {
    setCurrentIndex(-1);
    setEditText(text);
}

} // namespace t7k5
