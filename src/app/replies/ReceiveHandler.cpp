#include "ReceiveHandler.h"

#include "BoxText.h"
#include "Controls.h"
#include "Form.h"
#include "HexText.h"
#include "LineBytes.h"
#include "ReplyCheck.h"
#include "ReplyDecoders.h"
#include "ReplyDecoding.h"
#include "SerialPort.h"
#include "StatusIndicator.h"
#include "WindowState.h"

#include <QByteArray>
#include <QColor>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <limits>
#include <optional>

namespace t7k5 {

namespace {

QLineEdit* BoxOf(Controls& c, const BoxText& t) {
    switch (t.box) {
    case ReplyBox::txtValue:
        return t.index >= 0 && t.index < static_cast<int>(c.txtValue.size()) ? c.txtValue[t.index] : nullptr;
    case ReplyBox::txtsetValue:
        return t.index >= 0 && t.index < static_cast<int>(c.txtsetValue.size()) ? c.txtsetValue[t.index]
                                                                                : nullptr;
    case ReplyBox::txtSetID0:
        return c.txtSetID[0];
    case ReplyBox::txtStationID:
        return c.txtStationID;
    }
    return nullptr;
}

// Writes the decoded texts into their boxes; a box that does not exist is passed over.
void Apply(Controls& c, const DecodedReply& decoded) {
    for (const BoxText& t : decoded.texts) {
        if (QLineEdit* box = BoxOf(c, t))
            SetBoxText(box, t.text);
    }
    for (int k : decoded.blackValueBoxes) {
        if (k >= 0 && k < static_cast<int>(c.txtValue.size()) && c.txtValue[k])
            SetBoxTextColour(c.txtValue[k], Qt::black);
    }
}

DecodedReply DecodeAddress(std::span<const uint8_t> bytes, const WindowState& state) {
    const std::optional<RequestFrame> sent =
        state.SentRequest ? std::optional<RequestFrame>(state.SentRequest->request) : std::nullopt;
    return AddressInBoxes(AddressAfterReply(bytes, sent));
}

} // namespace

void MSComm1_OnComm(Form& form) {
    Controls& c = form.controls;
    WindowState& state = form.state;
    SerialPort& port = form.MSComm1;

    // Every event counts, whatever its kind. At its top the counter cannot be raised and stays.
    if (state.CommEventCount < std::numeric_limits<int32_t>::max())
        state.CommEventCount += 1;
    if (c.lblErrCounter)
        c.lblErrCounter->setText(QString::number(state.CommEventCount));

    if (port.CommEvent() != comEvReceive)
        return;

    const QByteArray input = port.Input();
    port.setInBufferCount(0);
    const std::span<const uint8_t> bytes = BytesOf(input);

    if (c.txtState)
        SetAreaText(c.txtState, QString::fromStdString(DumpText(bytes)));

    // A read reply goes into the boxes only when it answers the request that was sent; a corrupted,
    // foreign or incomplete reply stays in the dump alone and does not count as the sensor answering.
    std::optional<DecodedReply> decoded;
    bool answered = true;
    switch (state.ReplyKind) {
    case ReplyBlock:
    case ReplySingle:
        answered = state.SentRequest && AnswersReadRequest(bytes, state.SentRequest->request);
        if (answered)
            decoded = state.ReplyKind == ReplyBlock ? DecodeBlockReply(bytes, state.StartReadId)
                                                    : DecodeSingleReply(bytes, state.ReadRow);
        break;
    case ReplyAddress:
        decoded = DecodeAddress(bytes, state);
        break;
    default: // a write echo, or nothing asked yet: the dump is all
        break;
    }

    if (decoded)
        Apply(c, *decoded);
    if (answered && c.status)
        c.status->bringToFront(StatusImage::Connected);
}

} // namespace t7k5
