// A Modbus RTU slave that this project did not write: libmodbus's server side (modbus_receive,
// modbus_reply) on the master side of a pseudo-terminal, whose slave side is linked into a port map as
// comN. Prints "ready <device> <link>" as the simulated sensor does, then serves until it is ended.
//   t7k5-foreign-slave --ports DIR --com N --address A
// Holding registers 0..30 hold fixed values: 2345 5678 1234 1850 65436 (the five measurements), then
// 6 + r for every parameter row r but row 23, which holds -40. Other registers give exception 02.
#include <modbus.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr int RegisterCount = 31;

// The device name only names the context: the line is the terminal's master side.
// The time count bytes and 3.5 characters of silence take at the rate the terminal is set to (10 bits a
// character; 4800 baud, the slowest the sensor speaks, when the rate is not one of the standard speeds).
useconds_t LineTimeUs(int terminal, int count) {
    termios tio{};
    long rate = 4800;
    if (::tcgetattr(terminal, &tio) == 0) {
        switch (::cfgetospeed(&tio)) {
        case B9600:
            rate = 9600;
            break;
        case B19200:
            rate = 19200;
            break;
        case B38400:
            rate = 38400;
            break;
        default:
            break;
        }
    }
    return static_cast<useconds_t>((count * 10 + 35) * 1'000'000L / rate);
}

modbus_t* NewContext(int master, int address) {
    modbus_t* ctx = modbus_new_rtu("/dev/null", 19200, 'N', 8, 1);
    if (!ctx)
        return nullptr;
    modbus_set_slave(ctx, address);
    modbus_set_socket(ctx, master);
    // A pause within a frame ends it, as on a line.
    modbus_set_byte_timeout(ctx, 0, 50'000);
    return ctx;
}

int Usage() {
    std::fputs("usage: t7k5-foreign-slave --ports DIR --com N --address A\n", stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    std::string ports;
    int com = 0;
    int address = 0;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        if (name == "--ports")
            ports = argv[i + 1];
        else if (name == "--com")
            com = std::atoi(argv[i + 1]);
        else if (name == "--address")
            address = std::atoi(argv[i + 1]);
        else
            return Usage();
    }
    if (ports.empty() || com < 1 || address < 1 || address > 247)
        return Usage();

    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0)
        return 1;
    termios tio{};
    ::tcgetattr(master, &tio);
    ::cfmakeraw(&tio);
    ::tcsetattr(master, TCSANOW, &tio);
    const std::string device = ::ptsname(master);
    const std::string link = ports + "/com" + std::to_string(com);
    ::unlink(link.c_str());
    if (::symlink(device.c_str(), link.c_str()) != 0)
        return 1;

    modbus_t* ctx = NewContext(master, address);
    if (!ctx)
        return 1;
    modbus_mapping_t* map = modbus_mapping_new(0, 0, RegisterCount, 0);
    if (!map)
        return 1;
    const uint16_t measurements[] = {2345, 5678, 1234, 1850, 65436};
    for (int r = 0; r < 5; ++r)
        map->tab_registers[r] = measurements[r];
    for (int row = 0; row < 25; ++row)
        map->tab_registers[6 + row] = row == 23 ? static_cast<uint16_t>(-40) : static_cast<uint16_t>(6 + row);

    std::printf("ready %s %s\n", device.c_str(), link.c_str());
    std::fflush(stdout);
    uint8_t query[MODBUS_RTU_MAX_ADU_LENGTH];
    for (;;) {
        const int length = modbus_receive(ctx, query);
        if (length > 0) {
            // A pseudo-terminal hands the request over at once; on a line the slave has it only after
            // its bytes and the silence that ends it. Answer no earlier than that, as a slave on a line.
            ::usleep(LineTimeUs(master, length));
            modbus_reply(ctx, query, length, map);
            continue;
        }
        // EIO: nobody has the terminal open; look again a little later (no flush: a request that comes
        // meanwhile is the next one's). Ignored (another address), broken or cut: whatever is left of it
        // goes.
        if (length < 0 && errno == EIO) {
            ::usleep(20'000);
            continue;
        }
        ::tcflush(master, TCIFLUSH);
        // After a request to another address libmodbus takes the next message for that slave's reply and
        // drops it; no other slave answers on this line, so a fresh context hears the next request.
        if (length == 0) {
            modbus_free(ctx);
            ctx = NewContext(master, address);
            if (!ctx)
                return 1;
        }
    }
}
