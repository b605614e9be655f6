#include "RequestPipeline.h"

#include "Controls.h"
#include "Form.h"
#include "HexText.h"
#include "MessageBoxes.h"
#include "SerialPort.h"
#include "StatusIndicator.h"
#include "WindowState.h"

#include <QByteArray>
#include <QLineEdit>
#include <QPlainTextEdit>

namespace t7k5 {

namespace {

QByteArray FrameBytes(const RequestFrame& frame) {
    return QByteArray(reinterpret_cast<const char*>(frame.data()), static_cast<qsizetype>(frame.size()));
}

// Crc16 over bytes 0..5; its two bytes go into bytes 6 and 7 and are kept in the window state.
void CompleteAndKeepCrc(Form& form, RequestFrame& frame) {
    const CrcBytes crc = CompleteFrame(frame);
    form.state.HiByte = crc.HiByte;
    form.state.LoByte = crc.LoByte;
}

// Puts the frame on the line and remembers it, so that the receive handler can tell whether a
// reply answers it.
void Send(Form& form, const RequestFrame& frame) {
    form.state.SentFrame = frame;
    form.state.SentFrameValid = true;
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

// The guarded request, step by step:
//  1. CmdHex emptied; 2. the handler's check (a failure has shown its message: stop, nothing else
//  changed); 3. txtState emptied; 4. a closed port: the port message, red image, CommOpened false,
//  stop (txtCommand and the recorded state keep the previous request's values, nothing is sent);
//  5. yellow image (waiting for the reply); 6. input reset; 7. bytes 0..5 (a failed conversion leaves
//  its byte 0); 8. CRC into bytes 6/7 and HiByte/LoByte; 9. ReplyLen = 2 x byte 5 + 5, the length of
//  a read reply; 10. StartReadId when the request has one; 11. RThreshold = ReplyLen; 12. ReplyKind;
//  13. the frame goes out (and is remembered as the one sent); 14. its command text in txtCommand;
//  15. ReadRow last, when the request has one. Serial steps that fail are passed over by the port
//  itself. No message box is shown after the threshold is armed, so the reply is only handled once
//  this handler has returned and everything recorded here is in place.
void RunGuardedRequest(Form& form, const GuardedRequest& request) {
    WindowState& state = form.state;
    Controls& controls = form.controls;

    state.CmdHex.clear();
    if (request.check && !request.check(form))
        return;
    controls.txtState->clear();

    if (!form.MSComm1.PortOpen()) {
        ShowMessage(form, QStringLiteral("打开串口出错，请确定串口是否已被占用"));
        controls.status->bringToFront(StatusImage::NotConnected);
        state.CommOpened = false;
        return;
    }

    controls.status->bringToFront(StatusImage::Yellow);
    ResetInput(form);

    RequestFrame frame{};
    if (request.fillBytes)
        request.fillBytes(form, frame);
    CompleteAndKeepCrc(form, frame);

    state.ReplyLen = static_cast<int16_t>(2 * frame[5] + 5);
    if (request.startReadId)
        state.StartReadId = *request.startReadId;
    form.MSComm1.setRThreshold(state.ReplyLen);
    state.ReplyKind = request.replyKind;
    Send(form, frame);

    state.CmdHex = QString::fromStdString(CommandText(frame));
    controls.txtCommand->setText(state.CmdHex);

    if (request.readRow)
        state.ReadRow = *request.readRow;
}

// The direct request, step by step:
//  1. the handler's check (a failure has shown its message: stop, nothing changed); 2. ReplyKind set,
//  CmdHex and txtState emptied, and the previously sent frame forgotten; 3. input reset, whatever the
//  port's state; 4. bytes 0..5; 5. CRC into bytes 6/7 and HiByte/LoByte; 6. CmdHex from the 8 bytes;
//  7. RThreshold 6 (for the address change through ReplyLen = 6); 8. CmdHex into txtCommand;
//  9. an open port: green image, then the frame goes out; a closed port: red image, nothing sent,
//  no message, CommOpened left as it is.
void RunDirectRequest(Form& form, const DirectRequest& request) {
    WindowState& state = form.state;
    Controls& controls = form.controls;

    if (request.check && !request.check(form))
        return;

    state.ReplyKind = request.replyKind;
    state.CmdHex.clear();
    controls.txtState->clear();
    // Whatever arrives from now on answers this request or nothing; it is sent further down when
    // the port is open.
    state.SentFrameValid = false;

    ResetInput(form);

    RequestFrame frame{};
    if (request.fillBytes)
        request.fillBytes(form, frame);
    CompleteAndKeepCrc(form, frame);

    state.CmdHex = QString::fromStdString(CommandText(frame));

    if (request.thresholdThroughReplyLen) {
        state.ReplyLen = 6;
        form.MSComm1.setRThreshold(state.ReplyLen);
    } else {
        form.MSComm1.setRThreshold(6);
    }

    controls.txtCommand->setText(state.CmdHex);

    if (form.MSComm1.PortOpen()) {
        controls.status->bringToFront(StatusImage::Connected);
        Send(form, frame);
    } else {
        controls.status->bringToFront(StatusImage::NotConnected);
    }
}

} // namespace t7k5
