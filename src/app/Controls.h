#pragma once

#include "ParameterTable.h"

#include <array>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace t7k5 {

class DropDownList;
class IdleTimer;
class StatusIndicator;

// The controls that the handlers read and write, by their names in the window.
// The window creates and owns them; arrays are indexed as the window's control arrays.
struct Controls {
    // MODBUS group
    QLineEdit* txtStationID = nullptr;
    QLineEdit* txtFunID = nullptr;
    QLineEdit* txtStartID = nullptr;
    QLineEdit* txtDataLength = nullptr;
    // serial group
    DropDownList* Combo1 = nullptr; // port list, COM1 .. COM16
    DropDownList* Combo2 = nullptr; // rate list
    QPushButton* cmdCom = nullptr;
    // status group
    StatusIndicator* status = nullptr;
    QLabel* lblErrCounter = nullptr;
    QLabel* lblCounter = nullptr;
    // measurement panel
    std::array<QLineEdit*, 5> txtValue{};
    // query group
    QLineEdit* txtTimerSet = nullptr;
    QPushButton* comDoOnce = nullptr;
    QPushButton* cmdOneM = nullptr;
    QPushButton* cmdStopOnce = nullptr;
    IdleTimer* Timer2 = nullptr;
    // command observation group
    QLineEdit* txtCommand = nullptr;
    QPlainTextEdit* txtState = nullptr;
    // calibration group
    std::array<QLineEdit*, ParameterRowCount> txtsetValue{};
    std::array<QPushButton*, ParameterRowCount> cmdREADS{};
    std::array<QPushButton*, ParameterRowCount> cmdSet{};
    std::array<QLineEdit*, 2> txtSetID{};
    QPushButton* cmdReadAdd = nullptr;
    QPushButton* cmdChangeID = nullptr;
    QLineEdit* txtTimer3Set = nullptr;
    QPushButton* cmdReadRef = nullptr;
    QPushButton* cmdCirleReadRef = nullptr;
    QPushButton* CmdStopReadref = nullptr;
    IdleTimer* Timer1 = nullptr;
};

} // namespace t7k5
