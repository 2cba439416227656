// The editor's own icon, built into the program: the window and its title
// bar show it wherever the program runs from, the build folder included.
#pragma once

#include <QIcon>
#include <QImage>

namespace murkova {

QIcon editorIcon();

// The icon as a window is given it before its first frame: the sizes a title
// bar, a task bar and a window list draw (up to 64 pixels), drawn from the
// same pictures. X is sent every size a window's icon lists, and the two
// largest are nine tenths of the pixels; a window list that wants them
// larger is shown them once the window has its full icon, right after that
// frame.
QIcon firstFrameIcon(const QIcon& icon);

// One of the icon's pictures, read without the image plugins where it is an
// 8-bit RGBA PNG (as the icon's are).
QImage iconImage(const QString& path);

}  // namespace murkova
