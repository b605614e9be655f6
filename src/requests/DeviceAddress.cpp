#include "DeviceAddress.h"

#include "Controls.h"
#include "Form.h"
#include "NumberReading.h"
#include "RequestPipeline.h"
#include "WindowState.h"

#include <QLineEdit>
#include <cstdint>
#include <optional>

namespace t7k5 {

void cmdReadAdd_Click(Form& form) {
    // The address query goes to 0xFA with function 0x25 whatever the boxes hold.
    DirectRequest request;
    request.fillBytes = [](Form&, RequestFrame& frame) {
        frame[0] = 0xFA;
        frame[1] = 0x25;
        frame[2] = 0x02;
        frame[3] = 0x00;
        frame[4] = 0x00;
        frame[5] = 0x01;
    };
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
    request.fillBytes = [&current, &target](Form&, RequestFrame& frame) {
        frame[0] = *current;
        frame[1] = 0x06;
        frame[2] = 0x0B;
        frame[3] = 0x00;
        frame[4] = 0x00;
        frame[5] = *target;
    };
    request.replyKind = ReplyAddress;
    request.thresholdThroughReplyLen = true;
    RunDirectRequest(form, request);
}

} // namespace t7k5
