#pragma once

#include "OpenLine.h"
#include "PtyPeer.h"

#include <QByteArray>
#include <QTest>

namespace t7k5::test {

// Bytes from their hexadecimal text, "02 03 00 06" -> {0x02, 0x03, 0x00, 0x06}.
inline QByteArray Bytes(const char* hex) {
    return QByteArray::fromHex(QByteArray(hex));
}

// What the peer has received once at least count bytes are there (or the wait gave up).
inline QByteArray ReceivedAtLeast(PtyPeer& peer, int count) {
    peer.waitForBytes(count, 3000);
    return peer.takeReceived();
}

// True when nothing at all reaches the peer during a short look.
inline bool NothingArrives(PtyPeer& peer) {
    QTest::qWait(250);
    return peer.received().isEmpty();
}

} // namespace t7k5::test
