#pragma once

namespace t7k5 {

struct Form;

// The Load handler: read comm.set, fill the device address box, configure the serial component,
// select the stored rate and then the stored port (which opens it).
void Form_Load(Form& form);

} // namespace t7k5
