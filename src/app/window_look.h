// The main window's look that is not a place: its fonts and its style. The
// start-up benchmark's floor window draws with these as well, so that the
// two are compared with the same text in the same fonts.
#pragma once

#include "app/layout.h"

#include <QFont>

class QStyle;

namespace murkova {

QFont fontOf(layout_ui::Font kind);

// One for the whole program, owned by the application: widgets may outlive a
// window's own members while they are torn down.
QStyle* editorStyle();

}  // namespace murkova
