#pragma once

namespace t7k5 {

struct Form;

void cmdSet_Click(Form& form, int row); // "设置" of one row: writes txtsetValue(row) to the sensor

} // namespace t7k5
