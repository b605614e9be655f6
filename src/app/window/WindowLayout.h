#pragma once

#include <QRect>
#include <QString>
#include <QStringList>
#include <vector>

namespace t7k5 {

// Positions and sizes of the window are kept in twips (1/1440 inch); 15 twips make one pixel at 96 dpi.
// This is the one place where twips become pixels.
inline constexpr int TwipsPerPixel = 15;
int TwipsToPixels(int twips);
QRect TwipsToPixels(int left, int top, int width, int height);

// What a control of the window is.
enum class ControlKind {
    Group,        // captioned group box
    Panel,        // borderless panel
    Label,        // caption, opaque on the window background unless Transparent
    TextBox,      // single-line text box
    TextArea,     // multi-line text box with a vertical scroll bar
    DropDown,     // drop-down list with an editable text field
    Button,       // push button
    Image,        // picture stretched to the control's box
    Line,         // thin horizontal line
    ParameterRows // not a control: the parameter rows of the group named as parent go here
};

// Fonts named by the layout; Default is the window's own.
enum class ControlFont {
    Default,
    MeasurementValue, // "宋体" 21.75 pt regular
    MeasurementLabel, // "Perpetua Titling MT" 18 pt light
    QueryButton,      // "宋体" 14.25 pt bold
};

enum ControlOption : unsigned {
    NoOption = 0,
    Centred = 1u << 0,     // text centred (boxes and labels)
    Hidden = 1u << 1,      // never shown
    Transparent = 1u << 2, // label without a background of its own
    RedText = 1u << 3,     // pure red text
    BlackText = 1u << 4,   // black text
};

// The pictures that the layout places in Image controls.
enum class ControlPicture { None, Red, Yellow, Green };

// One control of the window as the layout tables give it.
struct ControlSpec {
    ControlKind kind;
    const char* name;   // objectName: the control's name, array index appended (txtsetValue7, Label8_0)
    const char* parent; // objectName of the holding group or panel; "" for the window itself
    const char* text;   // caption or design text
    int left, top;      // twips, relative to the parent
    int width, height;  // twips
    unsigned options = NoOption;
    ControlFont font = ControlFont::Default;
    const char* toolTip = "";
    ControlPicture picture = ControlPicture::None;
};

// A control ready to be built: the tables with the parameter rows expanded and the list entries filled in.
struct LaidControl {
    ControlKind kind;
    QString name;
    QString parent;
    QString text;
    QRect twips; // left, top, width, height in twips
    unsigned options = NoOption;
    ControlFont font = ControlFont::Default;
    QString toolTip{};
    ControlPicture picture = ControlPicture::None;
    QStringList entries{}; // drop-down lists only

    QRect pixels() const { return TwipsToPixels(twips.x(), twips.y(), twips.width(), twips.height()); }
};

// Every control of the window, parents before their children, in the window's keyboard focus order.
std::vector<LaidControl> WindowLayout();

// The window itself.
inline constexpr int ClientWidthTwips = 11070;
inline constexpr int ClientHeightTwips = 9630;
QString WindowTitle();

// Name of element index of a control array: "txtsetValue" 7 -> "txtsetValue7"; a base name that ends in
// a digit takes an underscore: "Label8" 0 -> "Label8_0".
QString ArrayElementName(const QString& base, int index);

} // namespace t7k5
