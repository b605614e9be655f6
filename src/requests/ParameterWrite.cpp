#include "ParameterWrite.h"

#include "Controls.h"
#include "Form.h"
#include "NumberReading.h"
#include "ParameterTable.h"
#include "RequestPipeline.h"
#include "WindowState.h"

#include <QLineEdit>
#include <cstdint>
#include <optional>

namespace t7k5 {

namespace {

constexpr float LargestMagnitude = 65535.0f;
constexpr float RegisterSpan = 65536.0f;

// The 16-bit register value of a value box: the number held in single precision, -65535 .. 65535;
// a negative value goes out as its two's complement. Nothing for a text that is not such a number.
std::optional<uint16_t> RegisterValue(const QString& text) {
    const auto read = ReadNumber(text);
    if (!read)
        return std::nullopt;
    float v = static_cast<float>(*read);
    if (!(v >= -LargestMagnitude && v <= LargestMagnitude))
        return std::nullopt;
    if (v < 0.0f)
        v = v + RegisterSpan;
    const double w = RoundHalfEven(static_cast<double>(v));
    // A value just below 0 lands on 65536 after the offset; its nearest register value is 0.
    if (w >= static_cast<double>(RegisterSpan))
        return 0;
    return static_cast<uint16_t>(w);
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
    request.fillBytes = [row, &value, &address](Form&, RequestFrame& frame) {
        const uint16_t reg = WriteRegister(row);
        frame[0] = *address;
        frame[1] = 0x06;
        frame[2] = static_cast<uint8_t>(reg >> 8);
        frame[3] = static_cast<uint8_t>(reg & 0xFF);
        frame[4] = static_cast<uint8_t>(*value / 256);
        frame[5] = static_cast<uint8_t>(*value % 256);
    };
    request.replyKind = ReplyWrite;
    RunDirectRequest(form, request);
}

} // namespace t7k5
