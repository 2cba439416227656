// The editor's own icon, built into the program: the window and its title
// bar show it wherever the program runs from, the build folder included.
#pragma once

#include <QIcon>
#include <QImage>

namespace murkova {

QIcon editorIcon();

// One of the icon's pictures, read without the image plugins where it is an
// 8-bit RGBA PNG (as the icon's are).
QImage iconImage(const QString& path);

}  // namespace murkova
