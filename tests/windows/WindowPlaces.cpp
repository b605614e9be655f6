#include "WindowPlaces.h"

#include "MainWindow.h"

#include <QTemporaryDir>
#include <QWidget>

namespace t7k5::test {

WindowPlaces::WindowPlaces() {
    // Built only to be measured: no start-up, so it reads no settings and opens no port.
    QTemporaryDir dir;
    MainWindow window(WindowConfig{dir.filePath(QStringLiteral("comm.set")), dir.path()});
    size_ = window.size();
    for (QWidget* widget : window.findChildren<QWidget*>()) {
        if (widget->objectName().isEmpty())
            continue;
        places_.insert(widget->objectName(), QRect(widget->mapTo(&window, QPoint(0, 0)), widget->size()));
    }
}

} // namespace t7k5::test
