/*
 * Paints the window's small pictures with QPainter onto transparent pixmaps, so what lies behind
 * shows around the shapes. A status mark derives its light spot, rim and outline from one base
 * colour; the icon is built up in layers, later shapes covering earlier ones. QPixmap needs a
 * running QGuiApplication, so call neither function before one exists.
 */
#include "Pictures.h"

#include "WindowLayout.h"

#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

namespace t7k5 {

namespace {

// There is no default label, so a compiler can warn when a new picture has no colour here.
QColor MarkColour(ControlPicture picture) {
    switch (picture) {
    case ControlPicture::Red:
        return QColor(220, 20, 20);
    case ControlPicture::Yellow:
        return QColor(240, 200, 0);
    case ControlPicture::Green:
        return QColor(20, 170, 40);
    case ControlPicture::None:
        break;
    }
    return Qt::transparent;
}

} // namespace

QPixmap StatusPicture(ControlPicture picture) {
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    if (picture == ControlPicture::None)
        return pixmap;
    const QColor colour = MarkColour(picture);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // A lit ball: light spot upper left, the colour's dark shade at the rim.
    QRadialGradient shade(QPointF(6.0, 5.5), 9.0);
    // Red's value of 220 times 1.7 is 374, above 255; Qt takes the excess off the saturation, so
    // the spot turns paler.
    shade.setColorAt(0.0, colour.lighter(170));
    shade.setColorAt(0.6, colour);
    shade.setColorAt(1.0, colour.darker(150));
    p.setBrush(shade);
    p.setPen(QPen(colour.darker(200), 1.0));
    // The outline adds half a pixel outside the ball: 1.0 to 15.0, inside the 16 pixels.
    p.drawEllipse(QRectF(1.5, 1.5, 13.0, 13.0));
    return pixmap;
}

QIcon WindowIcon() {
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // housing
    p.setPen(QPen(QColor(60, 60, 70), 1.5));
    p.setBrush(QColor(224, 224, 224));
    p.drawRoundedRect(QRectF(3.5, 2.5, 25.0, 17.0), 3.0, 3.0);
    // display window of the housing
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(30, 110, 200));
    p.drawRect(QRectF(7.0, 6.0, 18.0, 7.0));
    // status light
    p.setBrush(QColor(20, 170, 40));
    p.drawEllipse(QRectF(22.0, 14.5, 3.5, 3.5));
    // probe into the soil
    p.setPen(QPen(QColor(60, 60, 70), 2.0));
    p.drawLine(QPointF(16.0, 20.0), QPointF(16.0, 27.0));
    // soil and a leaf
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(120, 80, 40));
    p.drawRect(QRectF(2.0, 27.0, 28.0, 4.0));
    QPainterPath leaf;
    leaf.moveTo(20.0, 27.0);
    leaf.cubicTo(21.0, 22.0, 26.0, 21.0, 29.0, 21.0);
    leaf.cubicTo(28.0, 25.0, 24.0, 27.0, 20.0, 27.0);
    p.setBrush(QColor(40, 160, 60));
    p.drawPath(leaf);
    // Copying a pixmap that is still being painted on would force a deep copy.
    p.end();
    return QIcon(pixmap);
}

} // namespace t7k5
