#include "ModbusInputCheck.h"

#include "Controls.h"
#include "Form.h"
#include "NumberReading.h"
#include "RequestPipeline.h"

#include <QLineEdit>
#include <cmath>

namespace t7k5 {

// The steps run in this order and the first that fails shows its message and ends the check:
// address, function code, count, start register must each read as a number, then the count rounded
// down must not be above 7. Only that upper bound is tested (0 or a negative count passes); an address
// or start register outside 0..255 passes here and fails later, in the frame byte's conversion.
bool ModbusInputCheck(Form& form) {
    const Controls& c = form.controls;
    const auto refuse = [&form](const QString& message) {
        ShowMessage(form, message);
        return false;
    };

    if (!ReadNumber(c.txtStationID->text()))
        return refuse(QStringLiteral("你输入的设备地址格式有误!"));
    if (!ReadNumber(c.txtFunID->text()))
        return refuse(QStringLiteral("你输入的功能码格式有误!"));
    const auto count = ReadNumber(c.txtDataLength->text());
    if (!count)
        return refuse(QStringLiteral("你输入的数据长度格式有误!"));
    if (!ReadNumber(c.txtStartID->text()))
        return refuse(QStringLiteral("你输入的起始地址格式有误!"));
    if (std::floor(*count) > 7.0)
        return refuse(QStringLiteral("你输入的数据长度格式有误,正确的值应该为1-7!"));
    return true;
}

} // namespace t7k5
