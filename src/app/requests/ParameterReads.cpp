#include "ParameterReads.h"

#include "Controls.h"
#include "Form.h"
#include "IdleTimer.h"
#include "ModbusInputCheck.h"
#include "NumberReading.h"
#include "ParameterTable.h"
#include "RequestFrames.h"
#include "RequestPipeline.h"
#include "WindowState.h"

#include <QLineEdit>
#include <cstdint>
#include <limits>

namespace t7k5 {

namespace {

// Address and function code as the MODBUS group gives them; a box that does not convert leaves 0.
uint8_t AddressByte(Form& form) {
    return RoundedDownByte(form.controls.txtStationID->text()).value_or(0);
}
uint8_t FunctionByte(Form& form) {
    return NearestByte(form.controls.txtFunID->text()).value_or(0);
}

// The loop interval the text asks for, in whole milliseconds; 0 (stopped) for a text that is not a
// number or asks for an interval the timer cannot take, so that the loop never runs unasked.
int LoopInterval(const QString& text) {
    const auto value = ReadNumber(text);
    if (!value)
        return 0;
    const double rounded = RoundHalfEven(*value);
    if (!(rounded >= 0.0) || rounded > static_cast<double>(std::numeric_limits<int>::max()))
        return 0;
    return static_cast<int>(rounded);
}

} // namespace

void cmdReadRef_Click(Form& form) {
    GuardedRequest request;
    request.check = [](Form& f) { return ModbusInputCheck(f); };
    request.buildFrame = [](Form& f) { return BatchReadFrame(AddressByte(f), FunctionByte(f)); };
    request.replyKind = ReplyBlock;
    request.startReadId = ParameterReadRegister(0);
    RunGuardedRequest(form, request);
}

void cmdCirleReadRef_Click(Form& form) {
    // Timer1 stays enabled: the interval alone decides whether the loop ticks.
    form.controls.Timer1->setInterval(LoopInterval(form.controls.txtTimer3Set->text()));
}

void Timer1_Timer(Form& form) {
    cmdReadRef_Click(form);
}

void CmdStopReadref_Click(Form& form) {
    form.controls.Timer1->setInterval(0);
}

void cmdREADS_Click(Form& form, int row) {
    if (row < 0 || row >= ParameterRowCount)
        return;
    GuardedRequest request;
    request.buildFrame = [row](Form& f) { return SingleReadFrame(AddressByte(f), FunctionByte(f), row); };
    request.replyKind = ReplySingle;
    request.readRow = static_cast<int16_t>(row);
    RunGuardedRequest(form, request);
}

} // namespace t7k5
