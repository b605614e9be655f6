#include "RegisterMap.h"

namespace t7k5 {

std::string HundredthsText(int32_t value) {
    // Built from the integer so that the text is exact and never follows a locale's decimal separator.
    const int64_t v = value;
    const int64_t magnitude = v < 0 ? -v : v;
    const int64_t cents = magnitude % 100;
    std::string text = std::to_string(magnitude / 100) + '.' + static_cast<char>('0' + cents / 10) +
                       static_cast<char>('0' + cents % 10);
    if (v < 0)
        text.insert(text.begin(), '-');
    return text;
}

namespace {

// The register as the whole number it stands for: soil moisture is signed, the others are not.
int32_t MeasurementUnits(MeasurementChannel channel, uint16_t raw) {
    return channel == MeasurementChannel::SoilMoisture ? SignedRegister(raw) : raw;
}

bool InHundredths(MeasurementChannel channel) {
    return channel != MeasurementChannel::Illuminance;
}

} // namespace

double MeasurementValue(MeasurementChannel channel, uint16_t raw) {
    const int32_t units = MeasurementUnits(channel, raw);
    return InHundredths(channel) ? units / 100.0 : units;
}

std::string MeasurementText(MeasurementChannel channel, uint16_t raw) {
    const int32_t units = MeasurementUnits(channel, raw);
    return InHundredths(channel) ? HundredthsText(units) : std::to_string(units);
}

int32_t ParameterValue(int row, uint16_t raw) {
    return row == SignedParameterRow ? SignedRegister(raw) : raw;
}

int32_t ParameterValueWritten(int row, uint16_t raw) {
    return row == SignedParameterRow ? static_cast<int16_t>(raw) : raw;
}

std::optional<int> ParameterRowOfKey(std::string_view key) {
    for (int row = 0; row < ParameterRowCount; ++row)
        if (key == ParameterKey(row))
            return row;
    return std::nullopt;
}

} // namespace t7k5
