/*
 * Hands out received bytes in order and keeps at most one receive event outstanding, through a
 * flag that raiseReceive() sets and receiveDelivered() clears.
 */
#include "InputBuffer.h"

namespace t7k5 {

QByteArray InputBuffer::takeAll() {
    QByteArray all;
    all.swap(bytes_);
    return all;
}

QByteArray InputBuffer::take(qsizetype count) {
    // With 5 bytes waiting, take(2) leaves 3, while take(0) and take(5) empty the buffer.
    if (count <= 0 || count >= bytes_.size())
        return takeAll();
    QByteArray head = bytes_.left(count);
    bytes_.remove(0, count);
    return head;
}

bool InputBuffer::raiseReceive() {
    if (receiveRaised_ || !enoughWait())
        return false;
    receiveRaised_ = true;
    return true;
}

bool InputBuffer::receiveDelivered() {
    receiveRaised_ = false;
    return enoughWait();
}

} // namespace t7k5
