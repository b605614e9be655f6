#include "ParameterTable.h"

namespace t7k5 {

namespace {

// Rows 0 to 24 of the calibration table: group, caption (what the register map calls the row), caption
// label index, design text of the value box, and the tops (twips, inside the group) of the caption, the value
// box and the two buttons.
constexpr std::array<ParameterRow, ParameterRowCount> Rows{{
    // carbon-dioxide group, never shown
    {0, "Frame3", ParameterCaptions[0], 3, "1.0000", 240, 240, 240},
    {1, "Frame3", ParameterCaptions[1], 0, "0.00", 795, 800, 800},
    {2, "Frame3", ParameterCaptions[2], 1, "0", 1365, 1360, 1360},
    {3, "Frame3", ParameterCaptions[3], 2, "0", 1920, 1920, 1920},
    {4, "Frame3", ParameterCaptions[4], 4, "0", 2475, 2480, 2480},
    {5, "Frame3", ParameterCaptions[5], 5, "0", 3045, 3040, 3040},
    {6, "Frame3", ParameterCaptions[6], 6, "0", 3600, 3600, 3600},
    // temperature and humidity
    {7, "Frame4", ParameterCaptions[7], 7, "0", 360, 360, 360},
    {8, "Frame4", ParameterCaptions[8], 8, "0", 720, 720, 720},
    // illuminance: the buttons of row 9 stand 120 twips above its value box
    {9, "Frame8", ParameterCaptions[9], 9, "0", 360, 360, 240},
    {10, "Frame8", ParameterCaptions[10], 10, "0", 720, 720, 720},
    // soil moisture: the captions of rows 11 and 12 carry labels 24 and 11
    {11, "Frame9", ParameterCaptions[11], 24, "0", 240, 240, 240},
    {12, "Frame9", ParameterCaptions[12], 11, "0", 555, 555, 555},
    {13, "Frame9", ParameterCaptions[13], 12, "0", 885, 885, 885},
    {14, "Frame9", ParameterCaptions[14], 13, "0", 1200, 1200, 1200},
    {15, "Frame9", ParameterCaptions[15], 14, "0", 1515, 1515, 1515},
    {16, "Frame9", ParameterCaptions[16], 15, "0", 1845, 1845, 1845},
    {17, "Frame9", ParameterCaptions[17], 16, "0", 2160, 2160, 2160},
    // soil temperature: the captions of rows 18 to 20 stand 120 twips below their value boxes
    {18, "Frame7", ParameterCaptions[18], 25, "0", 360, 240, 240},
    {19, "Frame7", ParameterCaptions[19], 17, "0", 720, 600, 600},
    {20, "Frame7", ParameterCaptions[20], 18, "0", 1080, 960, 960},
    {21, "Frame7", ParameterCaptions[21], 19, "0", 1440, 1440, 1440},
    {22, "Frame7", ParameterCaptions[22], 20, "0", 1800, 1800, 1800},
    {23, "Frame7", ParameterCaptions[23], 21, "0", 2160, 2160, 2160},
    {24, "Frame7", ParameterCaptions[24], 22, "0", 2520, 2520, 2520},
}};

// Every row sits at its own index.
constexpr bool RowsInOrder() {
    for (int r = 0; r < ParameterRowCount; ++r)
        if (Rows[static_cast<std::size_t>(r)].row != r)
            return false;
    return true;
}
static_assert(RowsInOrder());

} // namespace

const std::array<ParameterRow, ParameterRowCount>& ParameterRows() {
    return Rows;
}

} // namespace t7k5
