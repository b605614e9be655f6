#include "MeasurementQuery.h"

#include "Controls.h"
#include "Form.h"
#include "IdleTimer.h"
#include "ModbusInputCheck.h"
#include "NumberReading.h"
#include "RequestPipeline.h"
#include "WindowState.h"

#include <QLabel>
#include <QLineEdit>
#include <algorithm>
#include <cmath>

namespace t7k5 {

namespace {

// Highest poll count shown; the tick after it starts again from 0.
constexpr double CounterWrapAbove = 65535.0;

// The poll counter's caption as a whole number. The window only ever writes plain digits there; a
// caption that does not read as a number counts as 0.
double CounterValue(const QLabel* label) {
    const double value = std::floor(ReadNumber(label->text()).value_or(0.0));
    return std::clamp(value, -9.0e15, 9.0e15); // stays exact and castable
}

QString WholeNumberText(double value) {
    return QString::number(static_cast<long long>(value));
}

} // namespace

// "单次": the MODBUS input check, then a guarded request for `count` registers from the start
// register: address (rounded down), function code (nearest, halves to even), 0, start register,
// 0, count (both rounded down); a box that does not convert to 0..255 leaves its byte 0. The block
// reply is placed from measurement channel 0 on (StartReadId 0) whatever the start register is.
void comDoOnce_Click(Form& form) {
    GuardedRequest request;
    request.check = ModbusInputCheck;
    request.fillBytes = [](Form& f, RequestFrame& frame) {
        const Controls& c = f.controls;
        if (const auto address = RoundedDownByte(c.txtStationID->text()))
            frame[0] = *address;
        if (const auto function = NearestByte(c.txtFunID->text()))
            frame[1] = *function;
        frame[2] = 0;
        if (const auto start = RoundedDownByte(c.txtStartID->text()))
            frame[3] = *start;
        frame[4] = 0;
        if (const auto count = RoundedDownByte(c.txtDataLength->text()))
            frame[5] = *count;
    };
    request.replyKind = ReplyBlock;
    request.startReadId = 0;
    RunGuardedRequest(form, request);
}

// "循环": both counters start again from 1 (even when the interval is then refused), the interval
// text must read as a number and lie in 50..60000 once rounded down; the timer then ticks every
// interval (rounded to nearest, halves to even) milliseconds. A refused interval leaves Timer2 as it
// was. Nothing is sent here: the first query goes out with the first tick.
void cmdOneM_Click(Form& form) {
    Controls& c = form.controls;
    c.lblCounter->setText(QStringLiteral("1"));
    form.state.CommEventCount = 1;
    c.lblErrCounter->setText(QStringLiteral("1"));

    const auto interval = ReadNumber(c.txtTimerSet->text());
    if (!interval) {
        ShowMessage(form, QStringLiteral("你输入的定时时长格式有误，应该为数字，值范围为100-60000!"));
        return;
    }
    const double whole = std::floor(*interval);
    if (whole < 50.0 || whole > 60000.0) {
        ShowMessage(form, QStringLiteral("你输入的定时时长格式有误，应该为数字，值范围为50-60000!"));
        return;
    }
    c.Timer2->setInterval(static_cast<int>(RoundHalfEven(*interval)));
    c.Timer2->setEnabled(true);
}

// One poll: a count box that is not a number becomes "1" (so a tick never stops at the count
// message), the poll counter wraps above 65535 to 0; then, while the port latch CommOpened is set,
// the counter goes up by one and the measurement query runs exactly as "单次". While the latch is
// cleared the tick ends before counting or sending and shows nothing.
void Timer2_Timer(Form& form) {
    Controls& c = form.controls;
    if (!ReadNumber(c.txtDataLength->text()))
        c.txtDataLength->setText(QStringLiteral("1"));

    double counter = CounterValue(c.lblCounter);
    if (counter > CounterWrapAbove) {
        c.lblCounter->setText(QStringLiteral("0"));
        counter = 0.0;
    }

    if (!form.state.CommOpened)
        return;

    c.lblCounter->setText(WholeNumberText(counter + 1.0));
    comDoOnce_Click(form);
}

// "停止": Timer2 stops ticking; its interval, the counters and the recorded state stay, and a reply
// to the last query may still arrive and be shown.
void cmdStopOnce_Click(Form& form) {
    form.controls.Timer2->setEnabled(false);
}

} // namespace t7k5
