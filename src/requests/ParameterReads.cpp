#include "ParameterReads.h"

#include "Controls.h"
#include "Form.h"
#include "IdleTimer.h"
#include "ModbusInputCheck.h"
#include "NumberReading.h"
#include "ParameterTable.h"
#include "RequestPipeline.h"
#include "WindowState.h"

#include <QLineEdit>
#include <cstdint>
#include <limits>

namespace t7k5 {

namespace {

// The batch read asks for every parameter register, 6 to 30, in one frame.
constexpr uint8_t FirstParameterRegister = 6;
constexpr uint8_t ParameterRegisterCount = ParameterRowCount;

// Address and function code as the MODBUS group gives them; a box that does not convert leaves 0.
void FillAddressAndFunction(Form& form, RequestFrame& frame) {
    frame[0] = RoundedDownByte(form.controls.txtStationID->text()).value_or(0);
    frame[1] = NearestByte(form.controls.txtFunID->text()).value_or(0);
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
    request.fillBytes = [](Form& f, RequestFrame& frame) {
        FillAddressAndFunction(f, frame);
        frame[2] = 0;
        frame[3] = FirstParameterRegister;
        frame[4] = 0;
        frame[5] = ParameterRegisterCount;
    };
    request.replyKind = ReplyBlock;
    request.startReadId = FirstParameterRegister;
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
    request.fillBytes = [row](Form& f, RequestFrame& frame) {
        FillAddressAndFunction(f, frame);
        frame[2] = 0;
        frame[3] = static_cast<uint8_t>(ReadRegister(row));
        frame[4] = 0;
        frame[5] = 1;
    };
    request.replyKind = ReplySingle;
    request.readRow = static_cast<int16_t>(row);
    RunGuardedRequest(form, request);
}

} // namespace t7k5
