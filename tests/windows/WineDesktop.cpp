/*
 * Runs the Windows program under Wine on an X display of its own and works it as a user would,
 * with xdotool for mouse and keys and xclip for reading text back. WineDesktop::start brings up
 * the display, then prepares the Wine prefix, the COM ports and the unpacked zip in a temporary
 * folder; after that programFolder gives a copy to run and pointCom aims a port at a device.
 * ProgramWindow starts the program from such a copy and finds controls by the places WindowPlaces
 * measured. Its clicks, keys and clipboard reads go through WineDesktop::run, which keeps the
 * event loop going until the tool ends.
 */
#include "WineDesktop.h"

#include "WindowPlaces.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

#include <utility>

namespace t7k5::test {

namespace {

// Titles of the program's message boxes: its own title for boxes without one, and the two the save
// gives. Compared exactly: xdotool matches names without regard to case, and the drop-down list's
// popup is named after the program ("t7k5").
const QStringList BoxTitles{QStringLiteral("T7K5"), QStringLiteral("系统提示"), QStringLiteral("系统信息")};

// Longer than the box title T7K5, so a search for names starting with it finds the main window and
// not that box.
const QString MainTitleStart = QStringLiteral("T7K5系列");
// Put on the clipboard before a copy: finding it there afterwards means the program copied
// nothing.
const QString Sentinel = QStringLiteral("<nothing was copied>");

// The condition is tested before the clock, so one that already holds succeeds even with a timeout
// of 0.
bool WaitUntil(const std::function<bool()>& done, int timeoutMs, int stepMs = 50) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QTest::qWait(stepMs);
    }
    return true;
}

// Splits the text a QMessageBox copies: title, text and buttons, between lines of dashes.
QStringList BoxParts(const QString& copied) {
    // Dashes, title, dashes, text, dashes, buttons, dashes becomes {title, text, buttons}, so
    // waitForBox finds the text at index 1.
    QStringList parts;
    QString part;
    for (const QString& line : copied.split(QLatin1Char('\n'))) {
        static const QRegularExpression dashes(QStringLiteral("^-{5,}\\r?$"));
        if (dashes.match(line).hasMatch()) {
            // Tested untrimmed: the first dashes have nothing before them and add no part, while a
            // blank line between two dash lines adds an empty part and so keeps the later ones at
            // their index.
            if (!part.isEmpty())
                parts << part.trimmed();
            part.clear();
        } else {
            part += line + QLatin1Char('\n');
        }
    }
    if (!part.trimmed().isEmpty())
        parts << part.trimmed();
    return parts;
}

} // namespace

// On failure *why says what went wrong, and whatever was already started is left for stop to end.
bool WineDesktop::start(const QString& zip, const QList<int>& comPorts, QString* why) {
    const auto fail = [why](const QString& text) {
        *why = text;
        return false;
    };
    if (!dir_.isValid())
        return fail(QStringLiteral("no temporary folder"));
    // Kept for a look afterwards when asked for.
    if (qEnvironmentVariableIsSet("T7K5_WINE_KEEP")) {
        dir_.setAutoRemove(false);
        qInfo("Wine desktop kept in %s", qPrintable(dir_.path()));
    }
    if (!QFile::exists(zip))
        return fail(QStringLiteral("no zip at %1").arg(zip));
    for (const char* tool : {"Xvfb", "wine", "wineserver", "xdotool", "xclip", "unzip"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            return fail(QStringLiteral("%1 is not installed").arg(QString::fromLatin1(tool)));
    }
    wine_ = QStandardPaths::findExecutable(QStringLiteral("wine"));
    wineserver_ = QStandardPaths::findExecutable(QStringLiteral("wineserver"));
    QDir(dir_.path()).mkpath(QStringLiteral("elsewhere"));
    QDir(dir_.path()).mkpath(QStringLiteral("ports"));

    // The display: Xvfb picks a free number and prints it.
    display_.setProgram(QStringLiteral("Xvfb"));
    display_.setArguments({QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                           QStringLiteral("0"), QStringLiteral("1280x1024x24"), QStringLiteral("-nolisten"),
                           QStringLiteral("tcp")});
    display_.start();
    // The number may arrive in pieces, so output is gathered up to the newline. The wait also ends
    // when Xvfb exits, and then an empty number is the sign of failure.
    QByteArray number;
    if (!WaitUntil(
            [&] {
                number += display_.readAllStandardOutput();
                return number.contains('\n') || display_.state() == QProcess::NotRunning;
            },
            20000) ||
        number.trimmed().isEmpty())
        return fail(QStringLiteral("Xvfb did not start: %1")
                        .arg(QString::fromLocal8Bit(display_.readAllStandardError())));
    // Set before the Wine steps, so that stop ends the display even if one of them fails.
    started_ = true;

    environment_ = QProcessEnvironment::systemEnvironment();
    // The Windows Qt is to use its own platform, not the offscreen one the tests' environment names.
    for (const QString& name : environment_.keys()) {
        if (name.startsWith(QStringLiteral("QT_")))
            environment_.remove(name);
    }
    environment_.insert(QStringLiteral("DISPLAY"),
                        QStringLiteral(":") + QString::fromLatin1(number.trimmed()));
    environment_.insert(QStringLiteral("WINEPREFIX"), dir_.filePath(QStringLiteral("prefix")));
    environment_.insert(QStringLiteral("WINEARCH"), QStringLiteral("win64"));
    // Quiet, unless whoever runs the tests asks Wine for its traces.
    environment_.insert(QStringLiteral("WINEDEBUG"),
                        qEnvironmentVariable("T7K5_WINEDEBUG", QStringLiteral("-all")));
    // No Mono or Gecko installers: the program needs neither. No menu entries of the machine's own made
    // from the Start menu entries an installer makes.
    environment_.insert(QStringLiteral("WINEDLLOVERRIDES"),
                        QStringLiteral("mscoree,mshtml=;winemenubuilder.exe=d"));

    const ToolResult boot = run(wine_, {QStringLiteral("wineboot"), QStringLiteral("-i")}, 180000);
    if (!boot.ok())
        return fail(QStringLiteral("wineboot failed: %1").arg(QString::fromLocal8Bit(boot.err)));
    ports_ = comPorts;
    // The registry gets the path of a link, not of a device: for port 4, COM4 and ports/com4. The
    // link need not exist yet; pointCom makes it later and can aim it elsewhere without touching
    // the registry.
    for (const int port : comPorts) {
        const QString link = dir_.filePath(QStringLiteral("ports/com%1").arg(port));
        const ToolResult added =
            run(wine_,
                {QStringLiteral("reg"), QStringLiteral("add"), QStringLiteral("HKLM\\Software\\Wine\\Ports"),
                 QStringLiteral("/v"), QStringLiteral("COM%1").arg(port), QStringLiteral("/t"),
                 QStringLiteral("REG_SZ"), QStringLiteral("/d"), link, QStringLiteral("/f")});
        if (!added.ok())
            return fail(QStringLiteral("wine reg add COM%1 failed: %2")
                            .arg(port)
                            .arg(QString::fromLocal8Bit(added.err)));
    }
    // The port map is read when the Wine server starts again.
    run(wineserver_, {QStringLiteral("-w")}, 60000);
    // Only the ports given here exist: none of the machine's own serial devices.
    QDir devices(dir_.filePath(QStringLiteral("prefix/dosdevices")));
    // QDir::System also lists links whose target is missing, as ports/com4 still is at this point.
    // With comPorts {4}, com4 stays and com1 or com5 is removed.
    for (const QString& entry : devices.entryList({QStringLiteral("com*")}, QDir::System | QDir::Files)) {
        bool known = false;
        for (const int port : comPorts)
            known = known || entry == QStringLiteral("com%1").arg(port);
        if (!known)
            QFile::remove(devices.filePath(entry));
    }

    const ToolResult unpacked = run(QStringLiteral("unzip"), {QStringLiteral("-q"), zip, QStringLiteral("-d"),
                                                              dir_.filePath(QStringLiteral("unpacked"))});
    if (!unpacked.ok())
        return fail(QStringLiteral("unzip failed: %1").arg(QString::fromLocal8Bit(unpacked.err)));
    return true;
}

// Does nothing when start never got its display, or on a second call. The Wine server is killed
// first, taking the Windows processes with it while their display still exists.
void WineDesktop::stop() {
    if (!started_)
        return;
    started_ = false;
    run(wineserver_, {QStringLiteral("-k")}, 20000);
    display_.terminate();
    if (!display_.waitForFinished(5000))
        display_.kill();
    display_.waitForFinished(5000);
}

// Works for the ports given to start, as others have no registry entry from it. QFile::link does
// not replace an existing file, hence the removal first.
bool WineDesktop::pointCom(int port, const QString& device) {
    if (!ports_.contains(port))
        return false;
    const QString link = dir_.filePath(QStringLiteral("ports/com%1").arg(port));
    QFile::remove(link);
    return QFile::link(device, link);
}

// Gives a fresh copy of the unpacked program under name, so files that one run leaves in its
// folder do not reach another. The result is empty if the zip did not hold exactly one top folder
// or the copy failed.
QString WineDesktop::programFolder(const QString& name) {
    const QDir unpacked(dir_.filePath(QStringLiteral("unpacked")));
    const QStringList top = unpacked.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    const QString target = dir_.filePath(name);
    if (top.size() != 1)
        return {};
    // cp -a into an existing folder would put the copy inside it, so an earlier target is cleared
    // away.
    run(QStringLiteral("rm"), {QStringLiteral("-rf"), target});
    if (!run(QStringLiteral("cp"), {QStringLiteral("-a"), unpacked.filePath(top.first()), target}).ok())
        return {};
    return target;
}

// Waiting with WaitUntil instead of waitForFinished keeps timers and notifiers in this process
// going, such as those of a LineTap passing bytes while a tool runs. A tool that cannot start or
// overruns timeoutMs returns a result without its output.
ToolResult WineDesktop::run(const QString& program, const QStringList& arguments, int timeoutMs,
                            const QByteArray& input) {
    QProcess process;
    process.setProcessEnvironment(environment_.isEmpty() ? QProcessEnvironment::systemEnvironment()
                                                         : environment_);
    process.setWorkingDirectory(elsewhere());
    process.start(program, arguments);
    ToolResult result;
    if (!process.waitForStarted(10000))
        return result;
    if (!input.isEmpty())
        process.write(input);
    // End of input has to be signalled, as xclip -i reads until then. Data already written is
    // still delivered first.
    process.closeWriteChannel();
    result.finished = WaitUntil([&] { return process.state() == QProcess::NotRunning; }, timeoutMs, 5);
    if (!result.finished) {
        process.kill();
        process.waitForFinished(5000);
        return result;
    }
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

// namePattern is a regular expression for xdotool. The exit code is not looked at: no match gives
// no output and so an empty list.
QStringList WineDesktop::windows(const QString& namePattern) {
    const ToolResult found =
        run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                        QStringLiteral("--name"), namePattern});
    return QString::fromLatin1(found.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Empty for a window that no longer exists, which stop and closeBox use to tell that it is gone.
QString WineDesktop::windowName(const QString& id) {
    return QString::fromUtf8(run(QStringLiteral("xdotool"), {QStringLiteral("getwindowname"), id}).out)
        .trimmed();
}

// logPrefix_ falls back to the member folder_, not to the moved-from parameter, so folder_ has to
// be declared before it: members are initialised in declaration order.
ProgramWindow::ProgramWindow(WineDesktop& desktop, const WindowPlaces& places, QString folder,
                             QString logPrefix)
    : desktop_(desktop), places_(places), folder_(std::move(folder)),
      logPrefix_(logPrefix.isEmpty() ? folder_ : std::move(logPrefix)) {}

bool ProgramWindow::start(QString* why) {
    // Windows that were there already are noted, so that another running copy of the program is
    // not mistaken for this one.
    const QStringList before = desktop_.windows(QStringLiteral("^") + MainTitleStart);
    process_ = std::make_unique<QProcess>();
    process_->setProcessEnvironment(desktop_.environment());
    process_->setWorkingDirectory(desktop_.elsewhere());
    // What Wine and the program print goes beside the program's folder, for whoever looks into a failure.
    process_->setStandardOutputFile(logPrefix_ + QStringLiteral(".out"));
    process_->setStandardErrorFile(logPrefix_ + QStringLiteral(".err"));
    process_->start(desktop_.wine(), {QDir(folder_).filePath(QStringLiteral("t7k5.exe"))});
    const bool appeared = WaitUntil(
        [&] {
            for (const QString& id : desktop_.windows(QStringLiteral("^") + MainTitleStart)) {
                if (!before.contains(id)) {
                    windowId_ = id;
                    return true;
                }
            }
            // An early exit ends the wait too, so a program that cannot start does not cost the
            // full 90 s.
            return process_->state() == QProcess::NotRunning;
        },
        90000, 200);
    if (!appeared || windowId_.isEmpty()) {
        QFile err(logPrefix_ + QStringLiteral(".err"));
        *why = QStringLiteral("t7k5.exe showed no window: %1")
                   .arg(err.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(err.readAll().right(2000))
                                                      : QString());
        return false;
    }
    return true;
}

void ProgramWindow::stop() {
    if (!process_)
        return;
    if (process_->state() != QProcess::NotRunning) {
        process_->terminate();
        if (!process_->waitForFinished(10000)) {
            process_->kill();
            process_->waitForFinished(5000);
        }
    }
    process_.reset();
    // Until the Windows process is gone, the port it had stays taken.
    WaitUntil([&] { return windowId_.isEmpty() || desktop_.windowName(windowId_).isEmpty(); }, 10000, 100);
}

QString ProgramWindow::windowSize() {
    const QString geometry = QString::fromLatin1(
        desktop_.run(QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"), windowId_}).out);
    static const QRegularExpression size(QStringLiteral("Geometry: (\\d+x\\d+)"));
    return size.match(geometry).captured(1);
}

void ProgramWindow::clickAt(const QString& window, int x, int y) {
    desktop_.run(QStringLiteral("xdotool"),
                 {QStringLiteral("mousemove"), QStringLiteral("--window"), window, QString::number(x),
                  QString::number(y), QStringLiteral("click"), QStringLiteral("1")});
}

void ProgramWindow::key(const QStringList& keys) {
    // No window manager: the keyboard goes to the window under the pointer, which the last click left
    // on the control.
    desktop_.run(QStringLiteral("xdotool"),
                 QStringList{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("40")} + keys);
}

void ProgramWindow::click(const QString& control) {
    if (!places_.has(control))
        QTest::qFail(qPrintable(QStringLiteral("the window has no control %1").arg(control)), __FILE__,
                     __LINE__);
    const QPoint at = places_.centre(control);
    clickAt(windowId_, at.x(), at.y());
    // Let the program take the click before anything else happens.
    QTest::qWait(150);
}

// The click gives the field the keyboard, and its old text is deleted first. The -- lets text such
// as -10 through, which xdotool would otherwise take for an option.
void ProgramWindow::typeInto(const QString& control, const QString& text) {
    click(control);
    key({QStringLiteral("ctrl+a"), QStringLiteral("BackSpace")});
    desktop_.run(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("--delay"),
                                             QStringLiteral("40"), QStringLiteral("--"), text});
}

// The marker has to be on the clipboard before the keys go out, or text from an earlier copy would
// pass for the new one. If it is still there after 2 s, as when an empty field had nothing to
// copy, the result is empty.
QString ProgramWindow::clipboardAfter(const QStringList& keys) {
    desktop_.run(QStringLiteral("xclip"),
                 {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-i")}, 5000,
                 Sentinel.toUtf8());
    key(keys);
    QString copied;
    WaitUntil(
        [&] {
            copied = QString::fromUtf8(
                desktop_
                    .run(QStringLiteral("xclip"),
                         {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard")})
                    .out);
            return copied != Sentinel;
        },
        2000, 100);
    return copied == Sentinel ? QString() : copied;
}

// Reading is not passive: it clicks the control, selects its text and replaces the clipboard.
QString ProgramWindow::textOf(const QString& control) {
    click(control);
    return clipboardAfter({QStringLiteral("ctrl+a"), QStringLiteral("ctrl+c")});
}

// index counts from 0. Home goes to the first entry whatever was selected before, so index 2 sends
// Home, Down, Down, Return.
void ProgramWindow::pick(const QString& list, int index) {
    // The arrow at the right end of the list opens it.
    const QRect rect = places_.rect(list);
    clickAt(windowId_, rect.right() - 6, rect.center().y());
    QTest::qWait(300);
    QStringList keys{QStringLiteral("Home")};
    for (int k = 0; k < index; ++k)
        keys << QStringLiteral("Down");
    keys << QStringLiteral("Return");
    key(keys);
    QTest::qWait(300);
}

// Returns the last text read, matching or not, so a failing comparison shows what the control
// held. An empty control takes about 2 s a try in clipboardAfter, so the wait can overrun
// timeoutMs.
QString ProgramWindow::waitForText(const QString& control, const QString& expected, int timeoutMs) {
    QString text;
    WaitUntil(
        [&] {
            text = textOf(control);
            return text == expected;
        },
        timeoutMs, 100);
    return text;
}

// nullopt means that no box came up in time. A box whose text could not be copied is still
// returned, with its id and title and an empty text.
std::optional<ShownBox> ProgramWindow::waitForBox(int timeoutMs) {
    ShownBox box;
    const bool shown = WaitUntil(
        [&] {
            for (const QString& id : desktop_.windows(QStringLiteral("^(T7K5|系统提示|系统信息)$"))) {
                const QString title = desktop_.windowName(id);
                if (BoxTitles.contains(title)) {
                    box.id = id;
                    box.title = title;
                    return true;
                }
            }
            return false;
        },
        timeoutMs, 100);
    if (!shown)
        return std::nullopt;
    // The box's own corner, away from its button: the click gives it the pointer and the keyboard.
    clickAt(box.id, 8, 8);
    const QStringList parts = BoxParts(clipboardAfter({QStringLiteral("ctrl+c")}));
    if (parts.size() >= 2)
        box.text = parts.at(1);
    return box;
}

// Return presses the box's default button. Either sign counts as closed: the id has no name any
// more, or it is no longer among the visible boxes.
bool ProgramWindow::closeBox(const ShownBox& box) {
    clickAt(box.id, 8, 8);
    key({QStringLiteral("Return")});
    return WaitUntil(
        [&] {
            return desktop_.windowName(box.id).isEmpty() ||
                   !desktop_.windows(QStringLiteral("^(T7K5|系统提示|系统信息)$")).contains(box.id);
        },
        10000, 100);
}

// Empty when no box came up. A box that stays open adds a note to the text, so a comparison with
// the expected words fails.
QString ProgramWindow::answerBox(int timeoutMs) {
    const std::optional<ShownBox> box = waitForBox(timeoutMs);
    if (!box)
        return {};
    const QString said = BoxSaying(box->title, box->text);
    return closeBox(*box) ? said : said + QStringLiteral(" (not closed)");
}

// One look without waiting: false can also mean that a box has not come up yet.
bool ProgramWindow::boxOpen() {
    for (const QString& id : desktop_.windows(QStringLiteral("^(T7K5|系统提示|系统信息)$"))) {
        if (BoxTitles.contains(desktop_.windowName(id)))
            return true;
    }
    return false;
}

} // namespace t7k5::test
