#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace t7k5 {

// The sensor's holding registers, as the window, the command-line tool and the simulated sensor read and
// write them. Registers 0..4 are the live measurements, 5 is spare, 6..30 are the calibration parameters
// (register row + 6); parameters are written through 0x0A00 + row + 6, the bus address through 0x0B00.

inline constexpr uint8_t ReadHoldingRegisters = 0x03;
inline constexpr uint8_t WriteSingleRegister = 0x06;
inline constexpr uint8_t BroadcastAddress = 0;
// The address query: function 0x25 to address 250 (0xFA), which every sensor answers whatever its address.
inline constexpr uint8_t AddressQueryAddress = 0xFA;
inline constexpr uint8_t AddressQueryFunction = 0x25;

// The five live measurements, by register number.
enum class MeasurementChannel : int {
    AirTemperature = 0,  // degrees Celsius, in hundredths
    AirHumidity = 1,     // %RH, in hundredths
    Illuminance = 2,     // whole units of 10 lx
    SoilTemperature = 3, // degrees Celsius, in hundredths
    SoilMoisture = 4,    // %, signed hundredths
};
inline constexpr int MeasurementCount = 5;
inline constexpr uint16_t FirstMeasurementRegister = 0;
// Each live value's stable key, in channel order, for scripts and machine-read output (the command-line
// tool's columns, the state topic, the gateway's API), the unit in the name as the sensor gives it.
inline constexpr std::array<const char*, MeasurementCount> MeasurementKeys{
    "air_temperature_c", "air_humidity_rh", "illuminance_x10lx", "soil_temperature_c", "soil_moisture_pct"};

// The calibration parameters: rows 0..24. Rows 0..6 belong to the carbon-dioxide group.
inline constexpr int ParameterRowCount = 25;
inline constexpr int FirstVisibleParameterRow = 7;
// The one parameter the sensor keeps signed: the soil temperature's lower range limit.
inline constexpr int SignedParameterRow = 23;
inline constexpr uint16_t ParameterRegisterOffset = 6;
inline constexpr uint16_t ParameterWriteBase = 0x0A00;
inline constexpr uint16_t AddressRegister = 0x0B00;

// The register that reads the parameter of a row (6 .. 30).
constexpr uint16_t ParameterReadRegister(int row) {
    return static_cast<uint16_t>(row + ParameterRegisterOffset);
}
// The register that writes the parameter of a row (0x0A06 .. 0x0A1E).
constexpr uint16_t ParameterWriteRegister(int row) {
    return static_cast<uint16_t>(ParameterWriteBase + row + ParameterRegisterOffset);
}
inline constexpr uint16_t LastParameterRegister = ParameterReadRegister(ParameterRowCount - 1);
inline constexpr int RegisterCount = LastParameterRegister + 1; // 0 .. 30

// The row whose parameter register number is, if any.
constexpr std::optional<int> ParameterRowOfRegister(int registerNumber) {
    const int row = registerNumber - ParameterRegisterOffset;
    if (row < 0 || row >= ParameterRowCount)
        return std::nullopt;
    return row;
}
// The row whose write register number is, if any.
constexpr std::optional<int> ParameterRowOfWriteRegister(int registerNumber) {
    return ParameterRowOfRegister(registerNumber - ParameterWriteBase);
}
constexpr bool IsParameterRow(int row) {
    return row >= 0 && row < ParameterRowCount;
}

// What each parameter row is, as its caption names it.
inline constexpr std::array<const char*, ParameterRowCount> ParameterCaptions{
    // carbon dioxide
    "电压值", "缩放系数", "电压偏移量", "电压低值", "电压高值", "量程下限", "量程上限",
    // temperature and humidity
    "温度偏移", "湿度偏移",
    // illuminance
    "光照量程缩放", "光照偏移",
    // soil moisture
    "电压值", "缩放系数", "偏移校准", "电压低值", "电压高值", "量程下限", "量程上限",
    // soil temperature
    "电压值", "缩放系数", "偏移校准", "电压低值", "电压高值", "量程下限", "量程上限"};

// The groups the parameter rows belong to, as the window's frames name them; rows of a group are
// consecutive, in this order (0..6, 7..8, 9..10, 11..17, 18..24).
enum class ParameterGroup : int {
    CarbonDioxide = 0,
    AirTemperatureHumidity = 1,
    Illuminance = 2,
    SoilMoisture = 3,
    SoilTemperature = 4,
};
inline constexpr int ParameterGroupCount = 5;

struct ParameterGroupInfo {
    const char* name; // as the window's frame names it (UTF-8)
    int firstRow;
    int lastRow;
};
inline constexpr std::array<ParameterGroupInfo, ParameterGroupCount> ParameterGroups{{
    {"二氧化碳参数", 0, 6},
    {"温湿度参数", 7, 8},
    {"光照度参数", 9, 10},
    {"土壤水分参数", 11, 17},
    {"土壤温度", 18, 24},
}};

constexpr const ParameterGroupInfo& GroupInfo(ParameterGroup group) {
    return ParameterGroups[static_cast<std::size_t>(group)];
}
// The group of a parameter row (IsParameterRow(row)).
constexpr ParameterGroup GroupOfParameterRow(int row) {
    int group = 0;
    while (group + 1 < ParameterGroupCount && row > ParameterGroups[static_cast<std::size_t>(group)].lastRow)
        ++group;
    return static_cast<ParameterGroup>(group);
}
constexpr const char* ParameterGroupName(int row) {
    return GroupInfo(GroupOfParameterRow(row)).name;
}

// Each parameter row's stable English name, for scripts and machine-read output (CSV, JSON, topics):
// it never changes with the captions' wording.
inline constexpr std::array<const char*, ParameterRowCount> ParameterKeys{
    // carbon dioxide
    "co2_voltage", "co2_scaling", "co2_voltage_offset", "co2_voltage_low", "co2_voltage_high",
    "co2_range_low", "co2_range_high",
    // temperature and humidity
    "air_temperature_offset", "air_humidity_offset",
    // illuminance
    "illuminance_range_scaling", "illuminance_offset",
    // soil moisture
    "soil_moisture_voltage", "soil_moisture_scaling", "soil_moisture_offset", "soil_moisture_voltage_low",
    "soil_moisture_voltage_high", "soil_moisture_range_low", "soil_moisture_range_high",
    // soil temperature
    "soil_temperature_voltage", "soil_temperature_scaling", "soil_temperature_offset",
    "soil_temperature_voltage_low", "soil_temperature_voltage_high", "soil_temperature_range_low",
    "soil_temperature_range_high"};
constexpr const char* ParameterKey(int row) {
    return ParameterKeys[static_cast<std::size_t>(row)];
}

// The signed reading of a register: a value above 32768 stands for value - 65536 (32768 itself stays).
constexpr int32_t SignedRegister(int32_t value) {
    return value > 32768 ? value - 65536 : value;
}

// A whole number of hundredths as "#0.00": at least one digit before the point, exactly two after it,
// always with '.'.
std::string HundredthsText(int32_t value);

// A measurement register as a number in its unit (23.45, 850) and as the text the window shows for it.
double MeasurementValue(MeasurementChannel channel, uint16_t raw);
std::string MeasurementText(MeasurementChannel channel, uint16_t raw);

// A parameter register as the value of its row: whole, row 23 signed.
int32_t ParameterValue(int row, uint16_t raw);
// A parameter register as the number in the row's range that writes it (see ParameterRegisterValue): the
// same as ParameterValue but for 8000 on row 23, which the row shows as 32768 and -32768 writes. What a
// front end reports as the value written.
int32_t ParameterValueWritten(int row, uint16_t raw);

// The whole numbers a row takes from a user, on every front end: row 23 (signed) -32768 .. 32767; the
// others 0 .. 65535, and a negative number down to -32768 as its two's complement (-1 is FFFF).
inline constexpr int32_t LowestParameterValue = -32768;
inline constexpr int32_t HighestSignedParameterValue = 32767;
inline constexpr int32_t HighestParameterValue = 65535;
constexpr int32_t HighestValueOfRow(int row) {
    return row == SignedParameterRow ? HighestSignedParameterValue : HighestParameterValue;
}
// The register value that writes value into row; nothing for a number outside the row's range.
constexpr std::optional<uint16_t> ParameterRegisterValue(int row, int64_t value) {
    if (value < LowestParameterValue || value > HighestValueOfRow(row))
        return std::nullopt;
    return static_cast<uint16_t>(value & 0xFFFF);
}
// The row whose English key is key, if any.
std::optional<int> ParameterRowOfKey(std::string_view key);

} // namespace t7k5
