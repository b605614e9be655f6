#pragma once

#include <QIcon>
#include <QPixmap>

namespace t7k5 {

enum class ControlPicture;

// The 16 x 16 status marks (red, yellow, green), painted here rather than loaded from files.
QPixmap StatusPicture(ControlPicture picture);

// The window's 32 x 32 icon: a small sensor housing with a probe, on the window's grey.
QIcon WindowIcon();

} // namespace t7k5
