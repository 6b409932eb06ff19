// The menu bar the window starts with.
#pragma once

#include "platform/platform.h"

#include <vector>

namespace velmor {

// The standard menu: screen, font, display, text speed, volume, skip, automatic mode, CD-DA,
// version and quit, with their command numbers and initial check marks.
std::vector<MenuItem> default_menu_bar();

} // namespace velmor
