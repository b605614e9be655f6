/*
 * Turns a static table of controls into the flat list from which the window is built. WindowLayout
 * walks the table in order, converts the plain entries with Laid, fills in the drop-down entries,
 * and puts the rows of a parameter group where that group's marker entry stands. The order of the
 * table is therefore part of the result: a parent has to stand before its children, and moving an
 * entry moves it in the keyboard focus order. Geometry stays in twips throughout and becomes
 * pixels when LaidControl::pixels() calls TwipsToPixels. There is no changing state here; every
 * call builds a new list.
 */
#include "WindowLayout.h"

#include "Limits.h"
#include "ParameterTable.h"

#include <QtGlobal>
#include <array>
#include <cstring>

namespace t7k5 {

// The cast makes the division a floating-point one, so that the result goes to the nearest pixel
// instead of being cut off: 100 twips are 6.67 pixels and give 7, where an integer division would
// give 6.
int TwipsToPixels(int twips) {
    return qRound(static_cast<double>(twips) / TwipsPerPixel);
}

// Position and size are rounded separately, so a right or bottom edge can lie one pixel off its
// own rounded position: left 8 and width 8 each give 1, an edge at 2, while 16 twips alone give 1.
// Multiples of 15 avoid this.
QRect TwipsToPixels(int left, int top, int width, int height) {
    return {TwipsToPixels(left), TwipsToPixels(top), TwipsToPixels(width), TwipsToPixels(height)};
}

QString WindowTitle() {
    return QStringLiteral("T7K5系列湿湿度光照度及水分一体式传感器软件-Tarnvale www.tarnvale.example");
}

// The underscore keeps the index apart from the digit before it: without it, "Label8" with index 1
// would read "Label81". The empty check comes first because back() may not be called on an empty
// string.
QString ArrayElementName(const QString& base, int index) {
    const bool endsInDigit = !base.isEmpty() && base.back().isDigit();
    return base + (endsInDigit ? QStringLiteral("_") : QString()) + QString::number(index);
}

namespace {

using K = ControlKind;
using F = ControlFont;
using P = ControlPicture;

// Shared by the three status images, so the tip reads the same whichever of them is showing.
constexpr const char* StatusToolTip = "数据采集通讯状态指示";

// The window's controls, each group followed by what it holds. The order is the keyboard focus order.
// clang-format off
constexpr ControlSpec Table[] = {
    // MODBUS settings
    {K::Group,   "Frame10",       "",        "MODBUS设置",  0,    0,    5055, 855},
    {K::Label,   "Label8_0",      "Frame10", "设备地址",    120,  360,  855,  255},
    {K::TextBox, "txtStationID",  "Frame10", "2",           840,  360,  495,  270, Centred},
    {K::Label,   "Label8_3",      "Frame10", "功能码",      1320, 360,  615,  255},
    {K::TextBox, "txtFunID",      "Frame10", "3",           1920, 360,  495,  270, Centred},
    {K::Label,   "Label8_1",      "Frame10", "超始地址",    2400, 360,  855,  255},
    {K::TextBox, "txtStartID",    "Frame10", "0",           3120, 360,  495,  270, Centred},
    {K::Label,   "Label8_2",      "Frame10", "数据长度",    3720, 360,  735,  255},
    {K::TextBox, "txtDataLength", "Frame10", "5",           4440, 360,  495,  270, Centred},

    // serial port settings; the serial component itself shows nothing
    {K::Group,    "Frame5",   "",       "串口设置", 0,    960, 5055, 900},
    {K::Label,    "Label3",   "Frame5", "串口号",   120,  360, 615,  255},
    {K::DropDown, "Combo1",   "Frame5", "COM4",     720,  360, 1095, 300},
    {K::Label,    "Label5_2", "Frame5", "波特率",   2040, 360, 615,  255},
    {K::DropDown, "Combo2",   "Frame5", "19200",    2640, 360, 1095, 300},
    {K::Button,   "cmdCom",   "Frame5", "保存设置", 3840, 360, 1095, 375},

    // run state: the three status images on one spot, the event counter and the poll counter
    {K::Group,  "Frame6",          "",         "运行状态", 5160, 120,  1215, 1695},
    {K::Panel,  "Picture2",        "Frame6",   "",         120,  240,  900,  255},
    {K::Image,  "imgNotConnected", "Picture2", "",         360,  0,    225,  240, NoOption, F::Default, StatusToolTip, P::Red},
    {K::Image,  "ImgYellow",       "Picture2", "",         360,  0,    240,  240, NoOption, F::Default, StatusToolTip, P::Yellow},
    {K::Image,  "imgConnected",    "Picture2", "",         360,  0,    240,  240, NoOption, F::Default, StatusToolTip, P::Green},
    {K::Label,  "lblErrCounter",   "Frame6",   "0",        120,  600,  855,  255, Centred, F::Default, "误码率"},
    // from 360, 1080 to 960, 1080: one pixel high
    {K::Line,   "Line1",           "Frame6",   "",         360,  1080, 600,  TwipsPerPixel},
    {K::Label,  "lblCounter",      "Frame6",   "0",        120,  1320, 855,  255, Centred, F::Default, "测试统计"},

    // observation window: an empty group with the measurement panel in front of it
    {K::Group,   "Frame2",      "",            "观察窗",    0,    1920, 6375, 4815},
    {K::Panel,   "PictureShow", "",            "",          240,  2280, 6015, 4335},
    {K::Label,   "lblDanWei1",  "PictureShow", "温     度",  240,  480,  1575, 495, Transparent | BlackText, F::MeasurementLabel},
    {K::TextBox, "txtValue0",   "PictureShow", "0",         1920, 360,  2535, 555, Centred, F::MeasurementValue},
    {K::Label,   "lblDanWei3",  "PictureShow", "℃",         4560, 480,  495,  495, Transparent | RedText, F::MeasurementLabel},
    {K::Label,   "lblDanWei5",  "PictureShow", "湿     度",  240,  1200, 1575, 495, Transparent | BlackText, F::MeasurementLabel},
    {K::TextBox, "txtValue1",   "PictureShow", "0",         1920, 1080, 2535, 555, Centred, F::MeasurementValue},
    {K::Label,   "lblDanWei10", "PictureShow", "%Rh",       4560, 1200, 855,  495, Transparent | RedText, F::MeasurementLabel},
    {K::Label,   "lblDanWei7",  "PictureShow", "光 照 度",  240,  1920, 1575, 495, Transparent | BlackText, F::MeasurementLabel},
    {K::TextBox, "txtValue2",   "PictureShow", "0",         1920, 1800, 2535, 555, Centred, F::MeasurementValue},
    {K::Label,   "lblDanWei0",  "PictureShow", "*10 LUX",   4560, 1920, 1455, 495, Transparent | RedText, F::MeasurementLabel},
    {K::Label,   "lblDanWei12", "PictureShow", "土壤温度",  240,  2640, 1575, 495, Transparent | BlackText, F::MeasurementLabel},
    {K::TextBox, "txtValue3",   "PictureShow", "0",         1920, 2520, 2535, 555, Centred, F::MeasurementValue},
    {K::Label,   "lblDanWei11", "PictureShow", "℃",         4560, 2520, 855,  495, Transparent | RedText, F::MeasurementLabel},
    {K::Label,   "lblDanWei9",  "PictureShow", "土壤水分",  240,  3360, 1575, 495, Transparent | BlackText, F::MeasurementLabel},
    {K::TextBox, "txtValue4",   "PictureShow", "0",         1920, 3240, 2535, 555, Centred, F::MeasurementValue},
    {K::Label,   "lblDanWei8",  "PictureShow", "%",         4680, 3240, 855,  495, Transparent | RedText, F::MeasurementLabel},

    // measurement query and polling
    {K::Group,   "Frame11",     "",        "数据查询操作",  120,  6840, 6255, 1215},
    {K::Label,   "Label8_4",    "Frame11", "定时时长(ms)",  240,  240,  1215, 255},
    {K::TextBox, "txtTimerSet", "Frame11", "1000",          360,  600,  615,  270},
    {K::Button,  "comDoOnce",   "Frame11", "单次",          1680, 360,  1080, 600, NoOption, F::QueryButton},
    {K::Button,  "cmdOneM",     "Frame11", "循环",          2880, 360,  1080, 600, NoOption, F::QueryButton},
    {K::Button,  "cmdStopOnce", "Frame11", "停止",          4080, 360,  960,  600, NoOption, F::QueryButton},

    // hex text of the last request and of the last received bytes
    {K::Group,    "Frame1",     "",       "二次开发命令观察窗口", 120, 8160, 6255, 1215},
    {K::Label,    "Label1",     "Frame1", "发送命令:",            120, 240,  855,  255},
    {K::TextBox,  "txtCommand", "Frame1", "",                     960, 240,  5175, 315},
    {K::Label,    "Label7",     "Frame1", "接收命令:",            120, 600,  855,  255},
    {K::TextArea, "txtState",   "Frame1", "",                     960, 600,  5175, 495},

    // calibration: four visible parameter groups, the address change, the hidden carbon-dioxide group and
    // the batch-read controls beyond the group's right edge (never seen, reached only with the keyboard)
    {K::Group,         "Frame13", "",        "传感器校正参数", 6480, 120,  4575, 9735},
    {K::Group,         "Frame4",  "Frame13", "温湿度参数",     120,  360,  4095, 1095},
    {K::ParameterRows, "",        "Frame4",  "",               0,    0,    0,    0},
    {K::Group,         "Frame8",  "Frame13", "光照度参数",     120,  1560, 4095, 1095},
    {K::ParameterRows, "",        "Frame8",  "",               0,    0,    0,    0},
    {K::Group,         "Frame9",  "Frame13", "土壤水分参数",   120,  2760, 4335, 2655},
    {K::ParameterRows, "",        "Frame9",  "",               0,    0,    0,    0},
    {K::Group,         "Frame7",  "Frame13", "土壤温度",       120,  5520, 4335, 3015},
    {K::ParameterRows, "",        "Frame7",  "",               0,    0,    0,    0},

    {K::Group,   "Frame12",     "Frame13", "设备地址修改操作",   120,  8640, 4335, 855},
    // seven blanks between the two words: txtSetID0 stands over them
    {K::Label,   "Label2_7",    "Frame12", "将地址       改为",  120,  360,  1695, 255},
    {K::TextBox, "txtSetID0",   "Frame12", "1",                  720,  360,  435,  270},
    {K::TextBox, "txtSetID1",   "Frame12", "1",                  1680, 360,  555,  270},
    {K::Button,  "cmdReadAdd",  "Frame12", "读地址",             2520, 360,  735,  375},
    {K::Button,  "cmdChangeID", "Frame12", "执行",               3360, 360,  735,  375},

    {K::Group,         "Frame3",   "Frame13", "二氧化碳参数",            6360, 9600, 4095, 4215, Hidden},
    {K::ParameterRows, "",         "Frame3",  "",                        0,    0,    0,    0},
    {K::Label,         "Label2_1", "Frame3",  "值范围为：0.2000-5.0000", 120,  1080, 2175, 255, RedText},
    {K::Label,         "Label2_3", "Frame3",  "值-2000-2000，默认为0",   120,  1680, 1935, 255, RedText},

    {K::Label,   "Label8_5",        "Frame13", "定时时长(ms)", 5040, 8280, 1215, 255},
    {K::TextBox, "txtTimer3Set",    "Frame13", "500",          6240, 8280, 615,  270},
    {K::Button,  "cmdReadRef",      "Frame13", "批量读参数",   5040, 8760, 1095, 375},
    {K::Button,  "cmdCirleReadRef", "Frame13", "循环读参数",   6120, 8760, 1095, 375},
    {K::Button,  "CmdStopReadref",  "Frame13", "停止",         7320, 8760, 615,  375},

    // footer, below the client area at the design size
    {K::Label, "Label4", "", "本产品由Tarnvale开发 可以从shop.tarnvale.example商城在线购买硬件", 0, 9720, 6255, 255},
};
// clang-format on

// Columns of a parameter row (twips inside its group); the caption of row 20 is larger.
struct RowColumns {
    int captionLeft, captionWidth, captionHeight;
    int valueLeft, valueWidth, valueHeight;
    // The two buttons of a row differ in their left edge alone; they share the size below, and
    // their top comes from the row.
    int readLeft, setLeft;
    int buttonWidth, buttonHeight;
};
constexpr RowColumns NarrowGroupColumns{120, 1335, 255, 1440, 975, 270, 2520, 3240, 600, 300}; // Frame3, 4, 8
// From the value box on, the columns stand 120 twips (8 pixels) further left than in the narrow
// groups; the sizes are the same. The caption ends at 120 + 1335 = 1455, so it reaches 135 twips
// past the box's left edge at 1320.
constexpr RowColumns WideGroupColumns{120, 1335, 255, 1320, 975, 270, 2400, 3120, 600, 300};   // Frame9, 7
// In pixels, 97 by 25 instead of the usual 89 by 17. The value box and the buttons of that row
// keep the columns of its group.
constexpr int Row20CaptionWidth = 1455;
constexpr int Row20CaptionHeight = 375;

// Compares the characters, since == on two char pointers would compare addresses. A group not
// named here gets the narrow columns, so a new wide group has to be added to this test.
bool IsWideGroup(const char* group) {
    return std::strcmp(group, "Frame9") == 0 || std::strcmp(group, "Frame7") == 0;
}

// Copies one table entry field by field, decoding its texts as UTF-8, which the Chinese captions
// need. The rectangle stays in twips, and the entries stay empty until WindowLayout fills them for
// a drop-down list.
LaidControl Laid(const ControlSpec& entry) {
    return LaidControl{entry.kind,
                       QString::fromUtf8(entry.name),
                       QString::fromUtf8(entry.parent),
                       QString::fromUtf8(entry.text),
                       QRect(entry.left, entry.top, entry.width, entry.height),
                       entry.options,
                       entry.font,
                       QString::fromUtf8(entry.toolTip),
                       entry.picture,
                       {}};
}

// Caption, value box, "读出" and "设置" of every row of one parameter group.
void AppendRows(std::vector<LaidControl>& out, const QString& group) {
    for (const ParameterRow& row : ParameterRows()) {
        // Rows are matched by the name of their group and keep the order of the parameter table,
        // which thus sets their focus order. A row whose group has no marker entry in the table
        // above never reaches the window, and a second marker for the same group would produce its
        // rows twice, with duplicate names.
        if (group != QLatin1String(row.group))
            continue;
        const RowColumns& c = IsWideGroup(row.group) ? WideGroupColumns : NarrowGroupColumns;
        const int captionWidth = row.row == 20 ? Row20CaptionWidth : c.captionWidth;
        const int captionHeight = row.row == 20 ? Row20CaptionHeight : c.captionHeight;
        const QString parent = group;
        // The caption has an array index of its own, while the value box and both buttons are
        // named after the row number: row 7 gives txtsetValue7, cmdREADS7 and cmdSet7. The caption
        // goes into the list before the box because the two overlap slightly; among Qt siblings,
        // the one created later lies on top.
        out.push_back({K::Label, ArrayElementName(QStringLiteral("lblsetValue"), row.captionLabelIndex),
                       parent, QString::fromUtf8(row.caption),
                       QRect(c.captionLeft, row.captionTop, captionWidth, captionHeight)});
        out.push_back({K::TextBox, ArrayElementName(QStringLiteral("txtsetValue"), row.row), parent,
                       QString::fromUtf8(row.designText),
                       QRect(c.valueLeft, row.valueTop, c.valueWidth, c.valueHeight), Centred});
        // Within a row the read button comes before the set button, so the Tab key reaches them in
        // that order, after the value box.
        out.push_back({K::Button, ArrayElementName(QStringLiteral("cmdREADS"), row.row), parent,
                       QStringLiteral("读出"),
                       QRect(c.readLeft, row.buttonsTop, c.buttonWidth, c.buttonHeight)});
        out.push_back({K::Button, ArrayElementName(QStringLiteral("cmdSet"), row.row), parent,
                       QStringLiteral("设置"),
                       QRect(c.setLeft, row.buttonsTop, c.buttonWidth, c.buttonHeight)});
    }
}

// The lists are recognised by control name, so renaming one in the table without changing it here
// leaves it with no entries.
QStringList EntriesOf(const QString& list) {
    if (list == QLatin1String("Combo1")) {
        QStringList ports;
        // Both ends of the range are included. The text has to stay "COM" plus the plain number,
        // because Form_Load looks for exactly that, for example "COM4" for a stored port 4, and
        // opens the port by selecting the entry.
        for (int n = FirstPortNumber; n <= LastPortNumber; ++n)
            ports << QStringLiteral("COM%1").arg(n);
        return ports;
    }
    if (list == QLatin1String("Combo2")) {
        QStringList rates;
        // Plain digits, with no unit: Form_Load turns each entry back into a number to find the
        // stored rate.
        for (const int rate : SensorRates)
            rates << QString::number(rate);
        return rates;
    }
    return {};
}

} // namespace

std::vector<LaidControl> WindowLayout() {
    std::vector<LaidControl> out;
    // Four controls come from each parameter row. The markers are counted too although they add no
    // control of their own, so this is slightly generous; a figure too small would merely cost a
    // reallocation.
    out.reserve(std::size(Table) + 4 * ParameterRowCount);
    for (const ControlSpec& entry : Table) {
        // A marker never becomes a control itself; its empty name and zero rectangle are not used.
        // Its rows land right here, behind the group that holds them and ahead of the next table
        // entry.
        if (entry.kind == K::ParameterRows) {
            AppendRows(out, QString::fromUtf8(entry.parent));
            continue;
        }
        LaidControl control = Laid(entry);
        // The name picks the entries, so this has to happen before the control is moved into the
        // list.
        if (control.kind == K::DropDown)
            control.entries = EntriesOf(control.name);
        out.push_back(std::move(control));
    }
    return out;
}

} // namespace t7k5
