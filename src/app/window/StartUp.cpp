#include "StartUp.h"

#include "Controls.h"
#include "DropDownList.h"
#include "Form.h"
#include "Limits.h"
#include "SerialPort.h"
#include "SettingsFile.h"
#include "WindowState.h"

#include <QLineEdit>

namespace t7k5 {

void Form_Load(Form& form) {
    WindowState& state = form.state;
    Controls& controls = form.controls;
    SerialPort& port = form.MSComm1;

    // A missing, unreadable or garbled file reads as 0,0: the window still starts.
    const StoredSettings stored =
        ReadSettingsFile(form.settingsStartPath.isEmpty() ? form.settingsFilePath : form.settingsStartPath);
    state.CommNum = stored.CommNum;
    state.CommRate = stored.CommRate;

    // The device address the sensors leave the factory with.
    controls.txtStationID->setText(QStringLiteral("100"));

    // The serial component is set up with the port still closed: opening it is the port list's job.
    port.setCommPort(state.CommNum);
    port.setInputMode(1);
    port.setInputLen(0);
    port.setInBufferCount(0);
    port.setOutBufferCount(0);
    port.setSThreshold(0);
    port.setRThreshold(1);

    if (state.CommRate == 0)
        state.CommRate = DefaultRate;
    port.setSettings(LineSettings(state.CommRate));

    // A rate the list does not have leaves it showing its design text.
    DropDownList* rates = controls.Combo2;
    for (int i = 0; i < rates->count(); ++i) {
        bool isNumber = false;
        const int rate = rates->itemText(i).toInt(&isNumber);
        if (isNumber && rate == state.CommRate) {
            rates->selectEntry(i);
            break;
        }
    }

    // Selecting the stored port's entry runs the port selection at once, which opens the port. Without
    // such an entry the list keeps its design text and the port stays closed.
    DropDownList* ports = controls.Combo1;
    const QString wanted = QStringLiteral("COM") + QString::number(state.CommNum);
    for (int i = 0; i < ports->count(); ++i) {
        if (ports->itemText(i) == wanted) {
            ports->selectEntry(i);
            break;
        }
    }
}

} // namespace t7k5
