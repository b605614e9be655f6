// t7k5-bench-modbus: libmodbus polling the sensor's five measurements at a fixed rate, with no
// window toolkit in the process, then reporting the process's CPU time and memory.
//   --device DEV --baud B --interval MS --seconds S
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <modbus.h>
#include <string>
#include <sys/resource.h>

namespace {

// Matching the field with its colon at the start of a line keeps out longer names with the same
// beginning. From "VmRSS:  5120 kB" strtol skips the blanks and stops at the unit, giving 5120; a
// missing field gives -1.
long StatusKb(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field + ":", 0) == 0)
            return std::strtol(line.c_str() + field.size() + 1, nullptr, 10);
    }
    return -1;
}

double CpuTimeMs() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec * 1000.0 + usage.ru_utime.tv_usec / 1000.0 + usage.ru_stime.tv_sec * 1000.0 +
           usage.ru_stime.tv_usec / 1000.0;
}

int64_t NowNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

void SleepUntil(int64_t ns) {
    const timespec ts{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
}

} // namespace

int main(int argc, char** argv) {
    const char* device = nullptr;
    int baud = 9600, intervalMs = 50, seconds = 60;
    // Options are read in pairs, so a last option without a value is ignored. atoi turns text that
    // is no number into 0, which the check below refuses.
    for (int k = 1; k + 1 < argc; k += 2) {
        const std::string option = argv[k];
        if (option == "--device")
            device = argv[k + 1];
        else if (option == "--baud")
            baud = std::atoi(argv[k + 1]);
        else if (option == "--interval")
            intervalMs = std::atoi(argv[k + 1]);
        else if (option == "--seconds")
            seconds = std::atoi(argv[k + 1]);
    }
    if (!device || baud <= 0 || intervalMs <= 0 || seconds <= 0) {
        std::fprintf(stderr, "usage: t7k5-bench-modbus --device DEV --baud B --interval MS --seconds S\n");
        return 2;
    }
    modbus_t* ctx = modbus_new_rtu(device, baud, 'N', 8, 1);
    if (!ctx || modbus_set_slave(ctx, 100) != 0 || modbus_connect(ctx) != 0) {
        std::fprintf(stderr, "cannot open %s: %s\n", device, modbus_strerror(errno));
        return 1;
    }
    // At 50 ms this is 45000 microseconds, so a reply that does not come is given up before the
    // next poll is due.
    modbus_set_response_timeout(ctx, 0, static_cast<uint32_t>(intervalMs) * 1000 * 9 / 10);

    // Taken once the connection is open, so the cost of opening is left out of the CPU figure.
    const long rssStart = StatusKb("VmRSS");
    const double cpuStart = CpuTimeMs();
    const int64_t startNs = NowNs();
    const int64_t endNs = startNs + static_cast<int64_t>(seconds) * 1000000000;
    int polls = 0, replies = 0;
    // Due times are steps from startNs, so the time a read takes does not stretch the interval; 60
    // s at 50 ms makes 1200 polls. After an overrun the late polls follow at once until they catch
    // up.
    for (int64_t due = startNs + static_cast<int64_t>(intervalMs) * 1000000; due <= endNs;
         due += static_cast<int64_t>(intervalMs) * 1000000) {
        SleepUntil(due);
        uint16_t registers[5];
        ++polls;
        // After a failed read, flushing drops the bytes that have arrived, so that the next read
        // does not start on them.
        if (modbus_read_registers(ctx, 0, 5, registers) == 5)
            ++replies;
        else
            modbus_flush(ctx);
    }
    // Read before any printing, so the report does not add to it. Each line below is a key and a
    // number, the form Parse() in bench/PollCost.cpp looks up by key.
    const double cpuEnd = CpuTimeMs();
    std::printf("cpu_ms %.3f\n", cpuEnd - cpuStart);
    std::printf("seconds %.3f\n", static_cast<double>(NowNs() - startNs) / 1e9);
    std::printf("polls %d\n", polls);
    std::printf("replies %d\n", replies);
    std::printf("rss_start_kb %ld\n", rssStart);
    std::printf("rss_end_kb %ld\n", StatusKb("VmRSS"));
    std::printf("peak_kb %ld\n", StatusKb("VmHWM"));
    modbus_close(ctx);
    modbus_free(ctx);
    return 0;
}
