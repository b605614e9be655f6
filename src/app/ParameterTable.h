#pragma once

#include "RegisterMap.h"

#include <array>
#include <cstdint>

namespace t7k5 {

// One calibration parameter row: caption, value box, "读出" and "设置", all in one parameter group.
struct ParameterRow {
    int row;                // 0 .. 24
    const char* group;      // objectName of the parameter group (Frame3, Frame4, Frame8, Frame9, Frame7)
    const char* caption;    // caption label text
    int captionLabelIndex;  // index i of lblsetValue(i); does not follow the row number
    const char* designText; // text of txtsetValue(row) when the window opens
    int captionTop;         // twips inside the group
    int valueTop;
    int buttonsTop;
};

const std::array<ParameterRow, ParameterRowCount>& ParameterRows();

// Rows 0 to 6 lie in the carbon-dioxide group, which is never shown.
inline constexpr bool IsVisibleRow(int row) {
    return row >= FirstVisibleParameterRow && row < ParameterRowCount;
}
// The row's read and write registers, as the register map has them.
inline constexpr uint16_t ReadRegister(int row) {
    return ParameterReadRegister(row);
}
inline constexpr uint16_t WriteRegister(int row) {
    return ParameterWriteRegister(row);
}

} // namespace t7k5
