#pragma once

#include <array>
#include <cstdint>

namespace t7k5 {

inline constexpr int ParameterRowCount = 25;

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
    return row >= 7 && row < ParameterRowCount;
}
// Holding register that reads the parameter of a row (6 .. 30).
inline constexpr uint16_t ReadRegister(int row) {
    return static_cast<uint16_t>(row + 6);
}
// Holding register that writes the parameter of a row (0x0A06 .. 0x0A1E).
inline constexpr uint16_t WriteRegister(int row) {
    return static_cast<uint16_t>(0x0A00 + row + 6);
}

} // namespace t7k5
