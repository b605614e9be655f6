#include "ParameterWrite.h"

#include "Controls.h"
#include "Form.h"
#include "NumberReading.h"
#include "ParameterTable.h"
#include "RequestFrames.h"
#include "RequestPipeline.h"
#include "WindowState.h"

#include <QLineEdit>
#include <cstdint>
#include <optional>

namespace t7k5 {

namespace {

// The 16-bit register value of a value box; nothing for a text that is not a number in range.
std::optional<uint16_t> RegisterValue(const QString& text) {
    const auto read = ReadNumber(text);
    return read ? ParameterRegisterValue(*read) : std::nullopt;
}

} // namespace

void cmdSet_Click(Form& form, int row) {
    if (row < 0 || row >= ParameterRowCount)
        return;

    std::optional<uint16_t> value;
    std::optional<uint8_t> address;

    DirectRequest request;
    request.check = [row, &value, &address](Form& f) {
        value = RegisterValue(f.controls.txtsetValue[row]->text());
        if (!value) {
            ShowMessage(f, QStringLiteral("你输入的值有误!"));
            return false;
        }
        // A device address that does not convert must not turn the write into a broadcast to address 0.
        address = RoundedDownByte(f.controls.txtStationID->text());
        if (!address) {
            ShowMessage(f, QStringLiteral("你输入的设备地址格式有误!"));
            return false;
        }
        return true;
    };
    request.buildFrame = [row, &value, &address](Form&) {
        return ParameterWriteFrame(*address, row, *value);
    };
    request.replyKind = ReplyWrite;
    RunDirectRequest(form, request);
}

} // namespace t7k5
