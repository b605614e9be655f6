#pragma once

namespace t7k5 {

struct Form;

// OnComm of the serial component: count the event, dump the waiting bytes, decode them by
// ReplyKind, bring the green image forward.
void MSComm1_OnComm(Form& form);

} // namespace t7k5
