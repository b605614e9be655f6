/*
 * Builds a form's controls by hand, without a window layout, and can open the form's serial port
 * to a pseudo-terminal. The constructor fills the Controls struct with real widgets, all children
 * of host, so host deletes them and no test has to. openPortTo() is a separate, later step: it
 * links the port number to the peer's device, sets the window state and the port alike, and then
 * opens the port. Tests that need no line can leave it out.
 */
#include "FormFixture.h"

#include "DropDownList.h"
#include "IdleTimer.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

namespace t7k5::test {

namespace {
QLineEdit* box(QWidget* host, const QString& name, const QString& text) {
    auto* e = new QLineEdit(text, host);
    // The object name lets a test find the widget under host by the same name as the Controls
    // field.
    e->setObjectName(name);
    return e;
}
QPushButton* button(QWidget* host, const QString& name, const QString& caption) {
    auto* b = new QPushButton(caption, host);
    b->setObjectName(name);
    return b;
}
} // namespace

// Members are built in the order the class declares them, so portMap's folder exists before port
// takes its path, and settingsDir before form takes the file path in it. The widgets come last, in
// the body, when form has already been constructed.
FormFixture::FormFixture()
    : port(PortNames(portMap.path())), form{controls, state, port, boxes,
                                            settingsDir.filePath(QStringLiteral("comm.set"))} {
    Controls& c = controls;
    c.txtStationID = box(&host, "txtStationID", "100");
    c.txtFunID = box(&host, "txtFunID", "3");
    c.txtStartID = box(&host, "txtStartID", "0");
    c.txtDataLength = box(&host, "txtDataLength", "5");
    c.Combo1 = new DropDownList(&host);
    for (int n = 1; n <= 16; ++n)
        c.Combo1->addItem(QStringLiteral("COM%1").arg(n));
    c.Combo1->showDesignText("COM4");
    c.Combo2 = new DropDownList(&host);
    c.Combo2->addItems({"4800", "9600", "14400", "19200"});
    c.Combo2->showDesignText("19200");
    c.cmdCom = button(&host, "cmdCom", "保存设置");
    auto* red = new QLabel(&host);
    auto* yellow = new QLabel(&host);
    auto* green = new QLabel(&host);
    // The labels belong to host, while the indicator belongs to status_, which is declared last
    // and so is destroyed before the labels it was given.
    status_ = std::make_unique<StatusIndicator>(red, yellow, green);
    c.status = status_.get();
    c.lblErrCounter = new QLabel("0", &host);
    c.lblCounter = new QLabel("0", &host);
    for (int k = 0; k < 5; ++k)
        c.txtValue[k] = box(&host, QStringLiteral("txtValue%1").arg(k), "0");
    c.txtTimerSet = box(&host, "txtTimerSet", "1000");
    c.comDoOnce = button(&host, "comDoOnce", "单次");
    c.cmdOneM = button(&host, "cmdOneM", "循环");
    c.cmdStopOnce = button(&host, "cmdStopOnce", "停止");
    c.Timer2 = new IdleTimer(&host);
    c.txtCommand = box(&host, "txtCommand", "");
    c.txtState = new QPlainTextEdit(&host);
    for (int r = 0; r < ParameterRowCount; ++r) {
        c.txtsetValue[r] = box(&host, QStringLiteral("txtsetValue%1").arg(r),
                               r == 0   ? "1.0000"
                               : r == 1 ? "0.00"
                                        : "0");
        c.cmdREADS[r] = button(&host, QStringLiteral("cmdREADS%1").arg(r), "读出");
        c.cmdSet[r] = button(&host, QStringLiteral("cmdSet%1").arg(r), "设置");
    }
    c.txtSetID[0] = box(&host, "txtSetID0", "1");
    c.txtSetID[1] = box(&host, "txtSetID1", "1");
    c.cmdReadAdd = button(&host, "cmdReadAdd", "读地址");
    c.cmdChangeID = button(&host, "cmdChangeID", "执行");
    c.txtTimer3Set = box(&host, "txtTimer3Set", "500");
    c.cmdReadRef = button(&host, "cmdReadRef", "批量读参数");
    c.cmdCirleReadRef = button(&host, "cmdCirleReadRef", "循环读参数");
    c.CmdStopReadref = button(&host, "CmdStopReadref", "停止");
    c.Timer1 = new IdleTimer(&host);
}

bool FormFixture::openPortTo(PtyPeer& peer, int portNumber, int rate) {
    // The link must be there before the port opens, since the port finds its device through the
    // port map's folder.
    if (!portMap.link(portNumber, peer.slavePath()))
        return false;
    // Both values are narrowed to 16 bits, so they must not exceed 32767; the default rate of 9600
    // passes unchanged.
    state.CommNum = static_cast<int16_t>(portNumber);
    state.CommRate = static_cast<int16_t>(rate);
    port.setCommPort(static_cast<int16_t>(portNumber));
    port.setSettings(QStringLiteral("%1,N,8,1").arg(rate));
    port.setPortOpen(true);
    // A terminal number that another test has just given back may still be locked by it for a moment
    // (its port closes the device before it drops the lock): try again a few times before giving up.
    for (int attempt = 0; !port.PortOpen() && attempt < 5; ++attempt) {
        // With the first try this makes at most six attempts and about half a second of waiting,
        // during which the event loop keeps running.
        QTest::qWait(100);
        port.setPortOpen(true);
    }
    port.setRThreshold(1);
    port.setInputMode(1);
    // Set whether or not the port opened, so a caller must go by the return value.
    state.CommOpened = true;
    return port.PortOpen();
}

} // namespace t7k5::test
