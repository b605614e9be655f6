// Prints where the window's controls lie, so that a check outside the build (the installed package on a
// virtual display) can click them: "window <width> <height>", then "<name> <x> <y> <width> <height>" for
// each named control, in pixels from the window's top-left corner, from the same layout tables.
// Usage: t7k5-window-places   (on the offscreen platform: it needs no display)
#include "WindowPlaces.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    const t7k5::test::WindowPlaces places;
    std::printf("window %d %d\n", places.windowSize().width(), places.windowSize().height());
    for (const char* name : {"Combo1", "Combo2", "cmdCom", "comDoOnce", "txtValue0"}) {
        if (!places.has(QString::fromLatin1(name))) {
            std::fprintf(stderr, "t7k5-window-places: the window has no control %s\n", name);
            return 1;
        }
        const QRect rect = places.rect(QString::fromLatin1(name));
        std::printf("%s %d %d %d %d\n", name, rect.x(), rect.y(), rect.width(), rect.height());
    }
    return 0;
}
