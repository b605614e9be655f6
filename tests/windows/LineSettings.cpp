// termios2 (not <termios.h>): Wine sets any rate, 14400 among them, as a number of its own (BOTHER).
#include "LineSettings.h"

#include <asm/termbits.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace t7k5::test {

// A device that cannot be opened or queried gives the defaults with read false, so check read
// before using the other fields.
LineSettings LineSettingsOf(const QString& device) {
    LineSettings settings;
    // O_NONBLOCK keeps the open from waiting for a carrier, and O_NOCTTY keeps the device from
    // becoming the test's controlling terminal.
    const int fd = ::open(device.toLocal8Bit().constData(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return settings;
    termios2 tio{};
    if (::ioctl(fd, TCGETS2, &tio) == 0) {
        settings.read = true;
        // termios2 holds the speed as a plain number, so 14400 comes back as 14400 without a table
        // of B constants.
        settings.baudRate = static_cast<int>(tio.c_ospeed);
        switch (tio.c_cflag & CSIZE) {
        case CS5:
            settings.dataBits = 5;
            break;
        case CS6:
            settings.dataBits = 6;
            break;
        case CS7:
            settings.dataBits = 7;
            break;
        default:
            settings.dataBits = 8;
            break;
        }
        settings.parity = (tio.c_cflag & PARENB) != 0;
        settings.stopBits = (tio.c_cflag & CSTOPB) != 0 ? 2 : 1;
        settings.hardwareFlowControl = (tio.c_cflag & CRTSCTS) != 0;
    }
    ::close(fd);
    return settings;
}

} // namespace t7k5::test
