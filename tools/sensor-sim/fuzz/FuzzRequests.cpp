// Feeds arbitrary bytes from the line through frame reception and the sensor, with every fault switched
// on, and checks what must hold for any input: no crash, and every reply is well formed.
#include "FrameAssembler.h"
#include "ReplyFaults.h"
#include "SimulatedSensor.h"

#include "Crc16.h"
#include "Limits.h"

#include <cstdlib>

using namespace t7k5::sim;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    SimulatedSensor sensor(
        static_cast<uint8_t>(t7k5::FirstSensorAddress + data[0] % t7k5::LastSensorAddress));
    FaultSettings faults;
    faults.corruptRate = 0.1;
    faults.foreignRate = 0.1;
    faults.exceptionRate = 0.1;
    faults.dropRate = 0.1;
    faults.splitBursts = 3;
    Responder responder(sensor, faults, size);
    FrameAssembler assembler(5000);
    int64_t now = 0;
    // Each input byte past the first is either a line byte or, when it is 0xFF followed by n, a silence.
    for (size_t i = 1; i < size; ++i) {
        if (data[i] == 0xFF && i + 1 < size) {
            now += 1000 * data[++i];
            continue;
        }
        for (const auto& frame : assembler.feed(std::span(&data[i], 1), now)) {
            const Transmission t = responder.respond(frame);
            std::size_t total = 0;
            for (const Bytes& burst : t.bursts) {
                if (burst.empty())
                    std::abort();
                total += burst.size();
            }
            if (!t.empty() && (total < 5 || total > 5 + 2 * kRegisterCount))
                std::abort();
        }
        if (sensor.address() < kLowestAddress || sensor.address() > kHighestAddress)
            std::abort();
    }
    return 0;
}
