// What the desktop's window manager offers, asked apart from the backend because the X11 headers
// define macros (None, FocusIn) that collide with the engine's names.
#pragma once

namespace velmor {

// False on an X display whose window manager cannot make a window full screen (or that has none).
bool window_manager_does_full_screen();

} // namespace velmor
