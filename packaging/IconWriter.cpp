// Writes the window's icon, as the window paints it, to a PNG file for the folder package; or compares a
// PNG of 32 x 32 pixels with it, so that the package's scalable icon (packaging/icons/t7k5.svg, rendered
// to PNG) is checked to show what the window shows.
// Usage: t7k5-icon-writer <file.png>             writes the icon
//        t7k5-icon-writer --compare <file.png>   exits 1 when the file differs from it beyond rendering
//                                                (on the offscreen platform: it needs no display)
#include "Pictures.h"

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QSize>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr int kSide = 32;

// Two renderers antialias edges their own way; a shape, a colour or a place that differs shows as many
// pixels far apart. Allowed: a mean difference of a few levels a channel, and a few far pixels (edges).
constexpr double kMeanLevelsAllowed = 1.5;
constexpr int kFarLevels = 48;
constexpr double kFarShareAllowed = 0.005;

int Compare(const QImage& painted, const QString& path) {
    QImage other;
    if (!other.load(path)) {
        std::fprintf(stderr, "t7k5-icon-writer: cannot read %s\n", qPrintable(path));
        return 1;
    }
    if (other.size() != painted.size()) {
        std::fprintf(stderr, "t7k5-icon-writer: %s is %dx%d, not %dx%d\n", qPrintable(path), other.width(),
                     other.height(), kSide, kSide);
        return 1;
    }
    const QImage a = painted.convertToFormat(QImage::Format_ARGB32);
    const QImage b = other.convertToFormat(QImage::Format_ARGB32);
    long total = 0;
    int far = 0;
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            const int d[] = {std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                             std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))};
            total += d[0] + d[1] + d[2] + d[3];
            if (*std::max_element(std::begin(d), std::end(d)) > kFarLevels)
                ++far;
        }
    }
    const double mean = double(total) / (kSide * kSide * 4);
    const double farShare = double(far) / (kSide * kSide);
    std::printf(
        "%s against the window's icon: mean difference %.2f levels a channel, %d of %d pixels far apart\n",
        qPrintable(path), mean, far, kSide * kSide);
    return mean <= kMeanLevelsAllowed && farShare <= kFarShareAllowed ? 0 : 1;
}

} // namespace

int main(int argc, char* argv[]) {
    QGuiApplication app(argc, argv);
    const QStringList arguments = QGuiApplication::arguments();
    const bool compare = arguments.size() == 3 && arguments.at(1) == QLatin1String("--compare");
    if (arguments.size() != 2 && !compare) {
        std::fputs("usage: t7k5-icon-writer [--compare] <file.png>\n", stderr);
        return 2;
    }
    const QString path = arguments.last();
    const QImage image = t7k5::WindowIcon().pixmap(QSize(kSide, kSide)).toImage();
    if (image.size() != QSize(kSide, kSide)) {
        std::fprintf(stderr, "t7k5-icon-writer: the window icon is %dx%d, not %dx%d\n", image.width(),
                     image.height(), kSide, kSide);
        return 1;
    }
    if (compare)
        return Compare(image, path);
    if (!image.save(path, "PNG")) {
        std::fprintf(stderr, "t7k5-icon-writer: cannot write %s\n", qPrintable(path));
        return 1;
    }
    return 0;
}
