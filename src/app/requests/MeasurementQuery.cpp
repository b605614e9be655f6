#include "MeasurementQuery.h"

#include "Controls.h"
#include "Form.h"
#include "IdleTimer.h"
#include "Limits.h"
#include "ModbusInputCheck.h"
#include "NumberReading.h"
#include "RequestFrames.h"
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

// A box that does not convert to 0..255 leaves its byte 0: the check has only asked for numbers. The
// block reply is placed from measurement channel 0 on (StartReadId 0) whatever the start register is.
void comDoOnce_Click(Form& form) {
    GuardedRequest request;
    request.check = ModbusInputCheck;
    request.buildFrame = [](Form& f) {
        const Controls& c = f.controls;
        return MeasurementQueryFrame(RoundedDownByte(c.txtStationID->text()).value_or(0),
                                     NearestByte(c.txtFunID->text()).value_or(0),
                                     RoundedDownByte(c.txtStartID->text()).value_or(0),
                                     RoundedDownByte(c.txtDataLength->text()).value_or(0));
    };
    request.replyKind = ReplyBlock;
    request.startReadId = 0;
    RunGuardedRequest(form, request);
}

// The counters start again even when the interval is then refused; a refused interval leaves Timer2
// as it was. Nothing is sent here: the first query goes out with the first tick.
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
    if (whole < MinPollIntervalMs || whole > MaxPollIntervalMs) {
        ShowMessage(form, QStringLiteral("你输入的定时时长格式有误，应该为数字，值范围为50-60000!"));
        return;
    }
    c.Timer2->setInterval(static_cast<int>(RoundHalfEven(*interval)));
    c.Timer2->setEnabled(true);
}

// A count box that is not a number is repaired, so that a tick never stops at the count message. While
// the port latch CommOpened is cleared the tick ends before counting or sending and shows nothing.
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

// Only the ticks stop: a reply to the last query may still arrive and be shown.
void cmdStopOnce_Click(Form& form) {
    form.controls.Timer2->setEnabled(false);
}

} // namespace t7k5
