// Writes the window's icon, as the window paints it, to a PNG file for the package and its desktop entry.
// Usage: t7k5-icon-writer <file.png>   (run on the offscreen platform: it needs no display)
#include "Pictures.h"

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QSize>

#include <cstdio>

int main(int argc, char* argv[]) {
    QGuiApplication app(argc, argv);
    const QStringList arguments = QGuiApplication::arguments();
    if (arguments.size() != 2) {
        std::fputs("usage: t7k5-icon-writer <file.png>\n", stderr);
        return 2;
    }
    const QString path = arguments.at(1);
    constexpr int kSide = 32;
    const QImage image = t7k5::WindowIcon().pixmap(QSize(kSide, kSide)).toImage();
    if (image.size() != QSize(kSide, kSide)) {
        std::fprintf(stderr, "t7k5-icon-writer: the window icon is %dx%d, not %dx%d\n", image.width(),
                     image.height(), kSide, kSide);
        return 1;
    }
    if (!image.save(path, "PNG")) {
        std::fprintf(stderr, "t7k5-icon-writer: cannot write %s\n", qPrintable(path));
        return 1;
    }
    return 0;
}
