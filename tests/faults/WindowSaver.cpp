// t7k5-window-saver PROGRAM_DIR: the window, offscreen, as it starts for a program in PROGRAM_DIR
// (comm.set and the port map where the program would keep them: beside it, or in the user's
// configuration folder when PROGRAM_DIR cannot be written; $T7K5_PORTS_DIR names the port map), presses
// "保存设置" over and over, COM1 at 4800 and COM16 at 14400 by turns, until it is killed (at the latest
// after a minute). The fault tests and the save soak kill it at random moments and look at what is left.
// After its first save it prints "saved" on stdout; a save that fails ends it with the box's text.
#include "Controls.h"
#include "DropDownList.h"
#include "MainWindow.h"
#include "RecordingMessageBoxes.h"
#include "SettingsFile.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QPushButton>
#include <cstdio>

int main(int argc, char* argv[]) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 2) {
        std::fputs("usage: t7k5-window-saver PROGRAM_DIR\n", stderr);
        return 2;
    }
    t7k5::test::RecordingMessageBoxes boxes;
    t7k5::MainWindow window(t7k5::WindowConfigFor(t7k5::FindSettingsPlace(arguments[1])), &boxes);
    window.load();
    t7k5::Controls& c = window.controls();
    // List entries: COM1 and COM16; 4800 and 14400 baud.
    const int ports[2] = {0, 15};
    const int rates[2] = {0, 2};
    const QString saved = QStringLiteral("串口设置保存成功");
    QDeadlineTimer deadline(60'000);
    for (long n = 0; !deadline.hasExpired(); ++n) {
        c.Combo1->setCurrentIndex(ports[n % 2]);
        c.Combo2->setCurrentIndex(rates[n % 2]);
        boxes.clear();
        c.cmdCom->click();
        if (boxes.shown.size() != 1 || boxes.shown.front().text != saved) {
            std::fprintf(stderr, "t7k5-window-saver: %s\n",
                         boxes.shown.empty() ? "the save showed no box"
                                             : qPrintable(boxes.shown.front().text));
            return 1;
        }
        if (n == 0) {
            std::puts("saved");
            std::fflush(stdout);
        }
    }
    return 0;
}
