#include "PeerLineRate.h"

#if defined(__linux__)
// termios2 holds the rate as a number, also for rates without a speed code (14400), which is how the
// peer's serial library sets them. Its header cannot go with <termios.h>, hence a file of its own.
#include <asm/termbits.h>
#include <sys/ioctl.h>
#else
#include <termios.h>
#endif

namespace t7k5::sim {

int PeerLineRate(int masterFd) {
#if defined(__linux__)
    // On the master side the terminal's settings are the slave's, the ones the peer made.
    struct termios2 tio {};
    if (::ioctl(masterFd, TCGETS2, &tio) != 0)
        return 0;
    return static_cast<int>(tio.c_ospeed);
#else
    termios tio{};
    if (::tcgetattr(masterFd, &tio) != 0)
        return 0;
    return static_cast<int>(::cfgetospeed(&tio)); // BSDs keep the rate itself as the speed
#endif
}

} // namespace t7k5::sim
