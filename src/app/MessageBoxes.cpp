/*
 * Turns each message into a Qt dialog that lives for one call.
 */
#include "MessageBoxes.h"

#include <QMessageBox>

namespace t7k5 {

void ModalMessageBoxes::show(const MessageBox& box) {
    QMessageBox dialog(box.exclamation ? QMessageBox::Warning : QMessageBox::NoIcon,
                       box.title.isEmpty() ? ApplicationTitle() : box.title, box.text, QMessageBox::Ok,
                       parent_);
    // Other handlers may have changed the caller's state once this returns.
    dialog.exec();
}

} // namespace t7k5
