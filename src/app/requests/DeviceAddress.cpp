#include "DeviceAddress.h"

#include "Controls.h"
#include "Form.h"
#include "NumberReading.h"
#include "RequestFrames.h"
#include "RequestPipeline.h"
#include "WindowState.h"

#include <QLineEdit>
#include <cstdint>
#include <optional>

namespace t7k5 {

void cmdReadAdd_Click(Form& form) {
    // The address query is one fixed frame, whatever the boxes hold.
    DirectRequest request;
    request.buildFrame = [](Form&) { return AddressQueryFrame(); };
    request.replyKind = ReplyAddress;
    RunDirectRequest(form, request);
}

void cmdChangeID_Click(Form& form) {
    std::optional<uint8_t> current;
    std::optional<uint8_t> target;

    DirectRequest request;
    request.check = [&current, &target](Form& f) {
        // Both addresses must be bytes: a text that does not convert must never send the change to the
        // broadcast address 0, nor write an address the sensor cannot hold.
        current = RoundedDownByte(f.controls.txtSetID[0]->text());
        if (!current) {
            ShowMessage(f, QStringLiteral("你输入的原设备地址格式有误!"));
            return false;
        }
        target = RoundedDownByte(f.controls.txtSetID[1]->text());
        if (!target) {
            ShowMessage(f, QStringLiteral("你输入的目标设备地址格式有误!"));
            return false;
        }
        return true;
    };
    request.buildFrame = [&current, &target](Form&) { return AddressChangeFrame(*current, *target); };
    request.replyKind = ReplyAddress;
    request.thresholdThroughReplyLen = true;
    RunDirectRequest(form, request);
}

} // namespace t7k5
