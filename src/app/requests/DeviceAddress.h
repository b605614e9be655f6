#pragma once

namespace t7k5 {

struct Form;

void cmdReadAdd_Click(Form& form);  // "读地址": the fixed address query FA 25 02 00 00 01 99 FE
void cmdChangeID_Click(Form& form); // "执行": write txtSetID(1) into register 0x0B00 at address txtSetID(0)

} // namespace t7k5
