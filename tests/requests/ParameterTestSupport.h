#pragma once

#include "FormFixture.h"
#include "PtyPeer.h"

#include <QByteArray>
#include <QTest>

namespace t7k5::test {

// Bytes from their hexadecimal text, "02 03 00 06" -> {0x02, 0x03, 0x00, 0x06}.
inline QByteArray Bytes(const char* hex) {
    return QByteArray::fromHex(QByteArray(hex));
}

// The handlers' world with its port open to a scripted peer on COM4. The peer is declared first so
// that it outlives the port.
struct OpenLine {
    PtyPeer peer;
    FormFixture fx;
    bool open() { return peer.isValid() && fx.openPortTo(peer); }
};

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
