#pragma once

#include "Reading.h"
#include "StoredReading.h"

namespace t7k5::gateway {

// A reading as the store keeps it, and back: the values from the registers, the time in milliseconds.
StoredReading StoredOf(const Reading& reading);
Reading ReadingOf(const StoredReading& stored);

} // namespace t7k5::gateway
