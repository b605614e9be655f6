#include "RequestPipeline.h"

#include "BoxText.h"
#include "Controls.h"
#include "Form.h"
#include "HexText.h"
#include "LineBytes.h"
#include "MessageBoxes.h"
#include "ReplyCheck.h"
#include "SerialPort.h"
#include "StatusIndicator.h"
#include "WindowState.h"

#include <QByteArray>
#include <QLineEdit>
#include <QPlainTextEdit>

namespace t7k5 {

namespace {

// The frame's CRC bytes stay in the window state as the last CRC computed.
RequestFrame BuildAndKeepCrc(Form& form, const std::function<RequestFrame(Form&)>& build) {
    const RequestFrame frame = build(form);
    form.state.HiByte = frame[6];
    form.state.LoByte = frame[7];
    return frame;
}

// A direct request's reply is handled once six bytes have come: an echo's address, function, register
// and value, before its CRC.
constexpr int16_t DirectReplyThreshold = 6;

// Puts the frame on the line and remembers it, so that the receive handler can tell whether a
// reply answers it.
void Send(Form& form, const RequestFrame& frame) {
    form.state.SentRequest = PendingExchange::Of(frame, MonotonicNs());
    if (form.requestSent)
        form.requestSent(*form.state.SentRequest);
    form.MSComm1.Output(FrameBytes(frame));
}

} // namespace

void ShowMessage(Form& form, const QString& text) {
    MessageBox box;
    box.text = text;
    form.boxes.show(box);
}

// Drops every byte still waiting (a late reply to an earlier request), makes the next read take
// every waiting byte as bytes, and silences the receive event until the request arms it again.
// On a closed port the component accepts all four settings without effect.
void ResetInput(Form& form) {
    form.MSComm1.setInBufferCount(0);
    form.MSComm1.setInputLen(0);
    form.MSComm1.setInputMode(1);
    form.MSComm1.setRThreshold(0);
}

// A failed check has shown its message and changes nothing. A closed port is reported, and the
// previous request's command text and recorded state stay. No message box opens once the threshold is
// armed, so the reply is handled only after this handler has returned with everything recorded.
void RunGuardedRequest(Form& form, const GuardedRequest& request) {
    WindowState& state = form.state;
    Controls& controls = form.controls;

    state.CmdHex.clear();
    if (request.check && !request.check(form))
        return;
    ClearArea(controls.txtState);

    if (!form.MSComm1.PortOpen()) {
        ShowMessage(form, QStringLiteral("打开串口出错，请确定串口是否已被占用"));
        controls.status->bringToFront(StatusImage::NotConnected);
        state.CommOpened = false;
        return;
    }

    controls.status->bringToFront(StatusImage::Yellow);
    ResetInput(form);

    const RequestFrame frame = BuildAndKeepCrc(form, request.buildFrame);

    // Whatever the function code, the reply is awaited and decoded as a read reply.
    state.ReplyLen = static_cast<int16_t>(ReadReplyLength(frame));
    if (request.startReadId)
        state.StartReadId = *request.startReadId;
    form.MSComm1.setRThreshold(state.ReplyLen);
    state.ReplyKind = request.replyKind;
    Send(form, frame);

    state.CmdHex = QString::fromStdString(CommandText(frame));
    SetBoxText(controls.txtCommand, state.CmdHex);

    if (request.readRow)
        state.ReadRow = *request.readRow;
}

// The frame is built and shown whether or not the port is open, so that the technician can copy it.
void RunDirectRequest(Form& form, const DirectRequest& request) {
    WindowState& state = form.state;
    Controls& controls = form.controls;

    if (request.check && !request.check(form))
        return;

    state.ReplyKind = request.replyKind;
    state.CmdHex.clear();
    ClearArea(controls.txtState);
    // Whatever arrives from now on answers this request or nothing; it is sent further down when
    // the port is open.
    state.SentRequest.reset();

    ResetInput(form);

    const RequestFrame frame = BuildAndKeepCrc(form, request.buildFrame);

    state.CmdHex = QString::fromStdString(CommandText(frame));

    if (request.thresholdThroughReplyLen) {
        state.ReplyLen = DirectReplyThreshold;
        form.MSComm1.setRThreshold(state.ReplyLen);
    } else {
        form.MSComm1.setRThreshold(DirectReplyThreshold);
    }

    SetBoxText(controls.txtCommand, state.CmdHex);

    if (form.MSComm1.PortOpen()) {
        controls.status->bringToFront(StatusImage::Connected);
        Send(form, frame);
    } else {
        controls.status->bringToFront(StatusImage::NotConnected);
    }
}

} // namespace t7k5
