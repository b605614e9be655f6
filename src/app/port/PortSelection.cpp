#include "PortSelection.h"

#include "Controls.h"
#include "DropDownList.h"
#include "Form.h"
#include "Limits.h"
#include "MessageBoxes.h"
#include "SerialPort.h"
#include "SettingsFile.h"
#include "WindowState.h"

#include <QDir>
#include <QFileInfo>

namespace t7k5 {

namespace {

// The rate the save falls back on when no entry of the rate list is selected: its first entry.
constexpr int16_t FirstListedRate = SensorRates.front();

// The first steps of both handlers: close the port, then take the port of the selected entry and read
// it back into CommNum. With no entry selected it asks for one and gives false; the port stays closed.
bool TakeSelectedPort(Form& form) {
    SerialPort& port = form.MSComm1;
    if (port.PortOpen())
        port.setPortOpen(false);
    const int entry = form.controls.Combo1->ListIndex();
    if (entry < 0) {
        form.boxes.show({QStringLiteral("请选择端口"), {}, false});
        return false;
    }
    port.setCommPort(static_cast<int16_t>(entry + 1));
    form.state.CommNum = port.CommPort();
    return true;
}

// The last steps of both: open the port (a port that does not open is passed over: the next request
// finds it closed), arm the receive event and latch CommOpened.
void OpenPort(Form& form) {
    form.MSComm1.setPortOpen(true);
    OpenOnComm(form);
    form.state.CommOpened = true;
}

} // namespace

void OpenOnComm(Form& form) {
    form.MSComm1.setRThreshold(1);
    form.MSComm1.setInputMode(1);
}

void Combo1_Click(Form& form) {
    SerialPort& port = form.MSComm1;
    if (!TakeSelectedPort(form))
        return;
    // The rate list is not read here: the port runs at the rate of start-up or of the last save.
    port.setSettings(LineSettings(form.state.CommRate));
    if (port.PortOpen())
        return; // the port did not close
    OpenPort(form);
}

void cmdCom_Click(Form& form) {
    SerialPort& port = form.MSComm1;
    WindowState& state = form.state;
    if (!TakeSelectedPort(form))
        return;
    const DropDownList* rates = form.controls.Combo2;
    const int rateEntry = rates->ListIndex();
    state.CommRate = rateEntry >= 0 ? rates->itemText(rateEntry).toShort() : FirstListedRate;
    port.setSettings(LineSettings(state.CommRate));
    if (port.PortOpen()) {
        form.boxes.show(
            {QStringLiteral("所选的串行端口已被其他设备所使用!"), QStringLiteral("系统信息"), true});
        return;
    }
    OpenPort(form);
    // A folder that cannot be made shows in the save's own reason, below.
    if (form.makeSettingsFolder)
        QDir().mkpath(QFileInfo(form.settingsFilePath).path());
    const SaveResult saved = WriteSettingsFile(form.settingsFilePath, {state.CommNum, state.CommRate});
    if (!saved.ok) {
        form.boxes.show(
            {QStringLiteral("串口设置保存失败：") + saved.reason, QStringLiteral("系统提示"), true});
        return;
    }
    form.boxes.show({QStringLiteral("串口设置保存成功"), QStringLiteral("系统提示"), false});
}

} // namespace t7k5
