#pragma once

#include <QHash>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

namespace t7k5::test {

// Where the window's controls lie, in pixels from the window's top-left corner, as its layout tables
// place them: read off the same window built here (at 96 dpi the Windows program lays out the same
// pixels). A control is named by its objectName (comDoOnce, txtValue0, txtsetValue7).
class WindowPlaces {
public:
    WindowPlaces();

    QSize windowSize() const { return size_; }
    bool has(const QString& name) const { return places_.contains(name); }
    QRect rect(const QString& name) const { return places_.value(name); }
    QPoint centre(const QString& name) const { return rect(name).center(); }

private:
    QSize size_;
    QHash<QString, QRect> places_;
};

} // namespace t7k5::test
