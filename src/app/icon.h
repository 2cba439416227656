// The editor's own icon, built into the program: the window and its title
// bar show it wherever the program runs from, the build folder included.
#pragma once

#include <QIcon>

namespace murkova {

QIcon editorIcon();

}  // namespace murkova
