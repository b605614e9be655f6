#pragma once

namespace t7k5::sim {

// The rate the peer has set its end of the pseudo-terminal to, read through the master side; 0 when it
// cannot be told.
int PeerLineRate(int masterFd);

} // namespace t7k5::sim
