#pragma once

namespace t7k5 {

struct Form;

void comDoOnce_Click(Form& form);   // "单次": one measurement query
void cmdOneM_Click(Form& form);     // "循环": reset the counters, check the interval, start Timer2
void Timer2_Timer(Form& form);      // poll tick
void cmdStopOnce_Click(Form& form); // "停止": stop Timer2

} // namespace t7k5
