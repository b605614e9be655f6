/*
 * Builds the window from the layout table and ties its controls to handler functions that work on
 * a Form rather than on the window. The constructor creates the widgets, parents before children,
 * finds them again by object name to fill controls_, then makes the serial component, the timers
 * and three forms, and connects the signals last. The forms are given the same controls, state and
 * serial component but different message boxes: one form serves clicks and serial events, the
 * other two serve one timer apiece. load() runs the form's start-up on the finished window, and
 * the destructor cuts the handlers off before the forms go.
 */
#include "MainWindow.h"

#include "DeviceAddress.h"
#include "DropDownList.h"
#include "IdleTimer.h"
#include "MeasurementQuery.h"
#include "MessageBoxes.h"
#include "ParameterReads.h"
#include "ParameterWrite.h"
#include "Pictures.h"
#include "PortNames.h"
#include "PortSelection.h"
#include "ReceiveHandler.h"
#include "SerialPort.h"
#include "SettingsFile.h"
#include "ShapedTextArea.h"
#include "StartUp.h"
#include "StatusIndicator.h"
#include "TimerMessageBoxes.h"
#include "WindowLayout.h"

#include <QDir>
#include <QFrame>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>

namespace t7k5 {

namespace {

QColor WindowGrey() {
    return QColor(224, 224, 224);
}

// Fonts are asked for by the names the window was designed with. Where such a font is not installed
// (Linux), a Noto CJK face stands in: for "宋体" the one with half-width Latin letters and blanks, so
// that captions laid out around blanks ("将地址       改为") keep their widths.
// English-language Windows knows "宋体" as SimSun.
QFont DesignFont(const QString& family, const QString& standIn, double pointSize, QFont::Weight weight) {
    QFont font;
    // Qt tries the families in order. For "宋体" the list becomes 宋体, SimSun, Noto Sans Mono CJK SC,
    // Noto Serif CJK SC, Noto Sans CJK SC, so the half-width face comes ahead of the two general
    // ones.
    QStringList families{family};
    if (family == QStringLiteral("宋体"))
        families << QStringLiteral("SimSun");
    families << standIn << QStringLiteral("Noto Serif CJK SC") << QStringLiteral("Noto Sans CJK SC");
    font.setFamilies(families);
    font.setPointSizeF(pointSize);
    font.setWeight(weight);
    return font;
}

QString SongTi() {
    return QStringLiteral("宋体");
}
QString SongTiStandIn() {
    return QStringLiteral("Noto Sans Mono CJK SC");
}

QFont FontOf(ControlFont font) {
    switch (font) {
    case ControlFont::MeasurementValue:
        return DesignFont(SongTi(), SongTiStandIn(), 21.75, QFont::Normal);
    case ControlFont::MeasurementLabel:
        return DesignFont(QStringLiteral("Perpetua Titling MT"), QStringLiteral("Noto Serif CJK SC"), 18.0,
                          QFont::Light);
    case ControlFont::QueryButton:
        return DesignFont(SongTi(), SongTiStandIn(), 14.25, QFont::Bold);
    // Default shares the 9 point font below with any value the switch does not list. Create()
    // skips setFont() for Default, and such a control inherits the same font from the window.
    case ControlFont::Default:
        break;
    }
    return DesignFont(SongTi(), SongTiStandIn(), 9.0, QFont::Normal);
}

// Only the WindowText role changes; the rest of the palette is read from the widget and put back
// as it was.
void SetTextColour(QWidget* widget, const QColor& colour) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    widget->setPalette(palette);
}

// The widget of one control of the layout, by its kind, with what that kind needs; none for the
// parameter rows, which their table builds.
QWidget* WidgetOfKind(const LaidControl& laid, QWidget* parent) {
    const bool centred = (laid.options & Centred) != 0;
    QWidget* widget = nullptr;
    switch (laid.kind) {
    case ControlKind::Group: {
        auto* group = new QGroupBox(laid.text, parent);
        // A child widget does not paint its background by default; filling it covers whatever lies
        // behind the group.
        group->setAutoFillBackground(true);
        widget = group;
        break;
    }
    case ControlKind::Panel: {
        auto* panel = new QFrame(parent);
        panel->setFrameShape(QFrame::NoFrame);
        panel->setAutoFillBackground(true);
        widget = panel;
        break;
    }
    case ControlKind::Label: {
        auto* label = new QLabel(laid.text, parent);
        label->setAlignment((centred ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignTop);
        // Without the fill, what stands behind the label shows through, which is what the
        // Transparent option asks for.
        label->setAutoFillBackground((laid.options & Transparent) == 0);
        // Left to itself QLabel guesses the format, and a caption that looks like markup would be
        // rendered as rich text.
        label->setTextFormat(Qt::PlainText);
        widget = label;
        break;
    }
    case ControlKind::TextBox: {
        auto* box = new QLineEdit(laid.text, parent);
        box->setAlignment(centred ? Qt::AlignCenter : (Qt::AlignLeft | Qt::AlignVCenter));
        // Setting the text leaves the cursor at its end, so a text wider than the box would show
        // its tail; from 0 it shows its beginning.
        box->setCursorPosition(0);
        widget = box;
        break;
    }
    case ControlKind::TextArea: {
        auto* area = new QPlainTextEdit(parent);
        // Every reply's dump goes in here: shaped once, not three times.
        KeepShapedGlyphs(area);
        if (!laid.text.isEmpty())
            area->setPlainText(laid.text);
        area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // Tab goes on to the next control, as in every other box, rather than into the text.
        area->setTabChangesFocus(true);
        widget = area;
        break;
    }
    case ControlKind::DropDown: {
        auto* list = new DropDownList(parent);
        list->addItems(laid.entries);
        list->showDesignText(laid.text);
        widget = list;
        break;
    }
    case ControlKind::Button:
        widget = new QPushButton(laid.text, parent);
        break;
    case ControlKind::Image: {
        auto* image = new QLabel(parent);
        image->setPixmap(StatusPicture(laid.picture));
        // The picture is stretched to the box the layout gives, so its own pixel size need not
        // match.
        image->setScaledContents(true);
        widget = image;
        break;
    }
    case ControlKind::Line: {
        auto* line = new QFrame(parent);
        line->setFrameShape(QFrame::HLine);
        line->setFrameShadow(QFrame::Plain);
        line->setLineWidth(1);
        // A plain frame is drawn in the palette's WindowText colour, the very role SetTextColour()
        // sets.
        SetTextColour(line, Qt::black);
        widget = line;
        break;
    }
    case ControlKind::ParameterRows:
        // Create() passes this null on and the constructor then records no widget under the name,
        // so a layout entry that named the rows as its parent would end the program.
        return nullptr;
    }
    return widget;
}

// Creates one control of the layout inside its parent. Sizes and positions come in twips and are
// converted once, by the layout.
QWidget* Create(const LaidControl& laid, QWidget* parent) {
    QWidget* widget = WidgetOfKind(laid, parent);
    if (!widget)
        return nullptr;
    // The layout name becomes the object name, the key by which Find() gets at the widget
    // afterwards. Renaming a control in the layout therefore means changing the lookup in the
    // constructor too.
    widget->setObjectName(laid.name);
    widget->setGeometry(laid.pixels());
    // A label keeps the size of its box whatever it says; fixed, a new caption (the counters change theirs
    // on every poll) asks its group for no layout pass, which it would not need.
    if (laid.kind == ControlKind::Label)
        widget->setFixedSize(laid.pixels().size());
    if (laid.font != ControlFont::Default)
        widget->setFont(FontOf(laid.font));
    if (laid.options & RedText)
        SetTextColour(widget, QColor(255, 0, 0));
    if (laid.options & BlackText)
        SetTextColour(widget, Qt::black);
    if (!laid.toolTip.isEmpty())
        widget->setToolTip(laid.toolTip);
    // Child widgets appear together with their window unless they were hidden explicitly, so this
    // has to be said before the window is shown.
    if (laid.options & Hidden)
        widget->hide();
    // Captions stand behind the boxes and buttons that overlap them.
    if (laid.kind == ControlKind::Label)
        widget->lower();
    return widget;
}

// A control of the right name but another type counts as missing, since findChild() matches both.
// qFatal() ends the program, so callers use the result without a null test.
template <typename T> T* Find(QWidget* window, const QString& name) {
    T* widget = window->findChild<T*>(name);
    if (!widget)
        qFatal("The window has no control %s", qPrintable(name));
    return widget;
}

} // namespace

WindowConfig WindowConfigFor(const SettingsPlace& place) {
    WindowConfig config;
    config.settingsFilePath = QDir(place.folder).filePath(QStringLiteral("comm.set"));
    config.portMapDir = PortNames::defaultPortMapDir(place.folder);
    // With folder /a the settings file is /a/comm.set. A start path of /a/comm.set leaves
    // settingsStartPath at its default, while /b/comm.set is stored. The texts are compared as
    // they stand, so another spelling of the same path counts as different.
    if (place.startPath != config.settingsFilePath)
        config.settingsStartPath = place.startPath;
    config.makeSettingsFolder = place.userFolder;
    return config;
}

// The steps depend on one another: the lookups need the created widgets, the forms need filled
// controls and the serial component, and bindHandlers() needs the forms. The window hints leave
// out a maximize button; the controls have fixed positions and would not follow a larger window.
MainWindow::MainWindow(const WindowConfig& config, MessageBoxes* boxes, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint) {
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(WindowTitle());
    setWindowIcon(WindowIcon());
    setFont(FontOf(ControlFont::Default));
    QPalette palette = this->palette();
    // Child widgets inherit this palette, so the groups and panels that fill their own background
    // come out in the same grey.
    palette.setColor(QPalette::Window, WindowGrey());
    setPalette(palette);
    setAutoFillBackground(true);
    resize(TwipsToPixels(ClientWidthTwips), TwipsToPixels(ClientHeightTwips));

    QHash<QString, QWidget*> byName;
    for (const LaidControl& laid : WindowLayout()) {
        // An empty parent name stands for the window itself. A name not yet created gives null, so
        // the layout has to list a group before the controls inside it.
        QWidget* parentWidget = laid.parent.isEmpty() ? this : byName.value(laid.parent);
        if (!parentWidget)
            qFatal("Control %s comes before its parent %s", qPrintable(laid.name), qPrintable(laid.parent));
        if (QWidget* widget = Create(laid, parentWidget))
            byName.insert(laid.name, widget);
    }

    serial_ = std::make_unique<SerialPort>(PortNames(config.portMapDir));
    serial_->setObjectName(QStringLiteral("MSComm1"));
    // Boxes passed in stay the caller's and must outlive the window, as the forms and timer
    // wrappers go on using them. Only the ones made here are owned.
    if (!boxes) {
        ownBoxes_ = std::make_unique<ModalMessageBoxes>(this);
        boxes = ownBoxes_.get();
    }

    Controls& c = controls_;
    c.txtStationID = Find<QLineEdit>(this, QStringLiteral("txtStationID"));
    c.txtFunID = Find<QLineEdit>(this, QStringLiteral("txtFunID"));
    c.txtStartID = Find<QLineEdit>(this, QStringLiteral("txtStartID"));
    c.txtDataLength = Find<QLineEdit>(this, QStringLiteral("txtDataLength"));
    c.Combo1 = Find<DropDownList>(this, QStringLiteral("Combo1"));
    c.Combo2 = Find<DropDownList>(this, QStringLiteral("Combo2"));
    c.cmdCom = Find<QPushButton>(this, QStringLiteral("cmdCom"));
    // The indicator works on three labels that already exist in the layout, so it can be made only
    // after the controls are created. The window owns it; controls_ gets a plain pointer.
    status_ = std::make_unique<StatusIndicator>(Find<QLabel>(this, QStringLiteral("imgNotConnected")),
                                                Find<QLabel>(this, QStringLiteral("ImgYellow")),
                                                Find<QLabel>(this, QStringLiteral("imgConnected")));
    c.status = status_.get();
    c.lblErrCounter = Find<QLabel>(this, QStringLiteral("lblErrCounter"));
    c.lblCounter = Find<QLabel>(this, QStringLiteral("lblCounter"));
    // The array's own size sets the bound, so enlarging it without adding the controls to the
    // layout stops the program at start.
    for (int k = 0; k < static_cast<int>(c.txtValue.size()); ++k)
        c.txtValue[k] = Find<QLineEdit>(this, ArrayElementName(QStringLiteral("txtValue"), k));
    c.txtTimerSet = Find<QLineEdit>(this, QStringLiteral("txtTimerSet"));
    c.comDoOnce = Find<QPushButton>(this, QStringLiteral("comDoOnce"));
    c.cmdOneM = Find<QPushButton>(this, QStringLiteral("cmdOneM"));
    c.cmdStopOnce = Find<QPushButton>(this, QStringLiteral("cmdStopOnce"));
    c.txtCommand = Find<QLineEdit>(this, QStringLiteral("txtCommand"));
    c.txtState = Find<QPlainTextEdit>(this, QStringLiteral("txtState"));
    for (int r = 0; r < ParameterRowCount; ++r) {
        c.txtsetValue[r] = Find<QLineEdit>(this, ArrayElementName(QStringLiteral("txtsetValue"), r));
        c.cmdREADS[r] = Find<QPushButton>(this, ArrayElementName(QStringLiteral("cmdREADS"), r));
        c.cmdSet[r] = Find<QPushButton>(this, ArrayElementName(QStringLiteral("cmdSet"), r));
    }
    for (int i = 0; i < static_cast<int>(c.txtSetID.size()); ++i)
        c.txtSetID[i] = Find<QLineEdit>(this, ArrayElementName(QStringLiteral("txtSetID"), i));
    c.cmdReadAdd = Find<QPushButton>(this, QStringLiteral("cmdReadAdd"));
    c.cmdChangeID = Find<QPushButton>(this, QStringLiteral("cmdChangeID"));
    c.txtTimer3Set = Find<QLineEdit>(this, QStringLiteral("txtTimer3Set"));
    c.cmdReadRef = Find<QPushButton>(this, QStringLiteral("cmdReadRef"));
    c.cmdCirleReadRef = Find<QPushButton>(this, QStringLiteral("cmdCirleReadRef"));
    c.CmdStopReadref = Find<QPushButton>(this, QStringLiteral("CmdStopReadref"));
    // Both timers are enabled with interval 0: they do not tick until their start button sets one.
    c.Timer2 = new IdleTimer(this);
    c.Timer2->setObjectName(QStringLiteral("Timer2"));
    c.Timer1 = new IdleTimer(this);
    c.Timer1->setObjectName(QStringLiteral("Timer1"));

    // Handlers get a form and not the window; what a form reports through this callback comes out
    // as the window's requestSent signal.
    const auto report = [this](const PendingExchange& pending) { Q_EMIT requestSent(pending); };
    form_ =
        std::make_unique<Form>(Form{controls_, state_, *serial_, *boxes, config.settingsFilePath, report});
    // A handler uses the boxes of the form it is given, so a timer gets its own wrapper around the
    // common boxes and its own form to carry it.
    timer1Boxes_ = std::make_unique<TimerMessageBoxes>(*boxes);
    timer2Boxes_ = std::make_unique<TimerMessageBoxes>(*boxes);
    timer1Form_ = std::make_unique<Form>(
        Form{controls_, state_, *serial_, *timer1Boxes_, config.settingsFilePath, report});
    timer2Form_ = std::make_unique<Form>(
        Form{controls_, state_, *serial_, *timer2Boxes_, config.settingsFilePath, report});
    // The initialisers above do not cover these two fields. A further form would have to join this
    // list, or it would run with their defaults.
    for (Form* form : {form_.get(), timer1Form_.get(), timer2Form_.get()}) {
        form->settingsStartPath = config.settingsStartPath;
        form->makeSettingsFolder = config.makeSettingsFolder;
    }
    bindHandlers();
}

MainWindow::~MainWindow() {
    // The handlers work on the form, which goes before the controls and the serial component do: from
    // here on no event of theirs may reach a handler.
    for (QObject* child : findChildren<QObject*>())
        child->disconnect(this);
    // The serial component was made without a parent, so the loop over the children does not meet
    // it.
    serial_->disconnect(this);
}

void MainWindow::load() {
    // Start-up uses the click form, so its messages go to the boxes directly and not through a
    // timer's wrapper.
    Form_Load(*form_);
}

void MainWindow::centreOnScreen() {
    QScreen* where = screen() ? screen() : QGuiApplication::primaryScreen();
    if (!where)
        return;
    // The frame includes the title bar, and move() places the frame's corner too, so no correction
    // is needed. A frame of 800 by 600 in an available area of 1920 by 1040 that starts at 0, 0
    // lands at 560, 220.
    QRect frame = frameGeometry();
    frame.moveCenter(where->availableGeometry().center());
    move(frame.topLeft());
}

void MainWindow::bindHandlers() {
    Controls& c = controls_;
    // The lambdas below keep a reference to the Form that form_ owns on the heap, not to this
    // local name, so they work after the method returns. Replacing form_ later would leave them
    // dangling.
    Form& f = *form_;
    // handler is captured by value, as the parameter is gone by the time of a click. Passing the
    // window as context lets the destructor cut these connections with disconnect(this).
    auto onClick = [this](QPushButton* button, void (*handler)(Form&)) {
        connect(button, &QPushButton::clicked, this, [this, handler] { handler(*form_); });
    };
    connect(c.Combo1, &DropDownList::Click, this, [&f] { Combo1_Click(f); });
    onClick(c.cmdCom, &cmdCom_Click);
    onClick(c.comDoOnce, &comDoOnce_Click);
    onClick(c.cmdOneM, &cmdOneM_Click);
    onClick(c.cmdStopOnce, &cmdStopOnce_Click);
    // A tick runs with its timer's own form; given *form_ instead, it would bypass the wrapper
    // made for its messages.
    connect(c.Timer2, &IdleTimer::Timer, this, [this] { Timer2_Timer(*timer2Form_); });
    onClick(c.cmdReadRef, &cmdReadRef_Click);
    onClick(c.cmdCirleReadRef, &cmdCirleReadRef_Click);
    onClick(c.CmdStopReadref, &CmdStopReadref_Click);
    connect(c.Timer1, &IdleTimer::Timer, this, [this] { Timer1_Timer(*timer1Form_); });
    for (int r = 0; r < ParameterRowCount; ++r) {
        // r is captured by value, so a button keeps its own row; by reference, it would refer to a
        // loop variable that no longer exists.
        connect(c.cmdREADS[r], &QPushButton::clicked, this, [&f, r] { cmdREADS_Click(f, r); });
        connect(c.cmdSet[r], &QPushButton::clicked, this, [&f, r] { cmdSet_Click(f, r); });
    }
    onClick(c.cmdReadAdd, &cmdReadAdd_Click);
    onClick(c.cmdChangeID, &cmdChangeID_Click);
    // The component emits OnComm from the event loop, so this handler does not run inside the read
    // that brought the bytes.
    connect(serial_.get(), &SerialPort::OnComm, this, [&f] { MSComm1_OnComm(f); });
}

} // namespace t7k5
