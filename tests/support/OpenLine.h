#pragma once

#include "FormFixture.h"
#include "PtyPeer.h"

namespace t7k5::test {

// A peer on the far end of COM4 and the handlers' world with the port open to it. The peer is
// declared first so that it outlives the port: the port closes while the terminal still exists,
// and its number is not handed to another test before the port's lock is gone.
struct OpenLine {
    PtyPeer peer;
    FormFixture fx;
    bool open() { return peer.isValid() && fx.openPortTo(peer); }
};

} // namespace t7k5::test
