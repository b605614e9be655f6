#include "StartUp.h"

#include "Controls.h"
#include "DropDownList.h"
#include "Form.h"
#include "SerialPort.h"
#include "SettingsFile.h"
#include "WindowState.h"

#include <QLineEdit>

namespace t7k5 {

void Form_Load(Form& form) {
    WindowState& state = form.state;
    Controls& controls = form.controls;
    SerialPort& port = form.MSComm1;

    // 1. The stored port and rate; a missing, unreadable or garbled file reads as 0,0.
    const StoredSettings stored = ReadSettingsFile(form.settingsFilePath);
    state.CommNum = stored.CommNum;
    state.CommRate = stored.CommRate;

    // 2. The device address the sensors leave the factory with.
    controls.txtStationID->setText(QStringLiteral("100"));

    // 3. The serial component, with the port still closed.
    port.setCommPort(state.CommNum);
    port.setInputMode(1);
    port.setInputLen(0);
    port.setInBufferCount(0);
    port.setOutBufferCount(0);
    port.setSThreshold(0);
    port.setRThreshold(1);

    // 4. Line settings at the stored rate; a stored 0 means 9600.
    if (state.CommRate == 0)
        state.CommRate = 9600;
    port.setSettings(QString::number(state.CommRate) + QStringLiteral(",N,8,1"));

    // 5. The rate list shows the stored rate when it has that entry; otherwise it keeps its design text.
    DropDownList* rates = controls.Combo2;
    for (int i = 0; i < rates->count(); ++i) {
        bool isNumber = false;
        const int rate = rates->itemText(i).toInt(&isNumber);
        if (isNumber && rate == state.CommRate) {
            rates->selectEntry(i);
            break;
        }
    }

    // 6. Selecting the stored port's entry runs the port selection at once, which opens the port.
    // Without such an entry the list keeps its design text and the port stays closed.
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
