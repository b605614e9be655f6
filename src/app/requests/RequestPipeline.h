#pragma once

#include "RequestFrame.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <optional>

namespace t7k5 {

struct Form;

// A guarded request (measurement query, batch read, single read): it checks the port first and
// stops with "打开串口出错，请确定串口是否已被占用" when it is closed; otherwise it shows the yellow
// image, resets the input, builds and sends the frame with the receive threshold at the length of a
// read reply, and shows the command text.
struct GuardedRequest {
    std::function<bool(Form&)> check;              // may be empty; false ends the request
    std::function<RequestFrame(Form&)> buildFrame; // from the boxes; a failed conversion leaves its byte 0
    int16_t replyKind = 0;
    std::optional<int16_t> startReadId; // set before sending, when given
    std::optional<int16_t> readRow;     // written as the very last step, when given
};
void RunGuardedRequest(Form& form, const GuardedRequest& request);

// A direct request (parameter write, address read, address change): it builds and shows its frame
// at once, arms the receive threshold at 6, and sends only when the port is open (green image);
// with the port closed it brings the red image forward and sends nothing, without a message.
struct DirectRequest {
    std::function<bool(Form&)> check;              // may be empty; false ends the request
    std::function<RequestFrame(Form&)> buildFrame; // after the check has passed
    int16_t replyKind = 0;
    bool thresholdThroughReplyLen = false; // the address change sets ReplyLen = 6 first
};
void RunDirectRequest(Form& form, const DirectRequest& request);

// A message box with only an OK button and the application's title (the requests' checks and the
// port message all use this form).
void ShowMessage(Form& form, const QString& text);

// The input reset every request runs: InBufferCount 0, InputLen 0, InputMode 1, RThreshold 0.
void ResetInput(Form& form);

} // namespace t7k5
