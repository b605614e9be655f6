#pragma once

namespace t7k5 {

struct Form;

// The check the measurement query and the batch read run first: the four MODBUS boxes must read as
// numbers and the count must not be above 7. Shows the first failure's message and returns false.
bool ModbusInputCheck(Form& form);

} // namespace t7k5
