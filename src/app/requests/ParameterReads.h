#pragma once

namespace t7k5 {

struct Form;

void cmdReadRef_Click(Form& form);        // "批量读参数": read all 25 parameters in one frame
void cmdCirleReadRef_Click(Form& form);   // "循环读参数": set Timer1's interval from txtTimer3Set
void Timer1_Timer(Form& form);            // batch-read loop tick
void CmdStopReadref_Click(Form& form);    // "停止": Timer1's interval to 0
void cmdREADS_Click(Form& form, int row); // "读出" of one row

} // namespace t7k5
