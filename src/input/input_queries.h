// The key and pointer queries scripts and plug-ins share: key names and the foreground rule.
#pragma once

#include "platform/platform.h"

#include <string_view>

namespace velmor {

struct Engine;

// A key name of `checkkey` (compared in upper case): a letter or digit, " ", "ESC", "CTRL",
// "SHIFT", the arrows, "F1".."F12", "RETURN"/"ENTER", "SPACE", "PAGEUP", "PAGEDOWN"; Key::None
// for any other name.
Key key_of_name(std::string_view name);
// Held now, and the window is in front (otherwise every key reads as up).
bool key_pressed(Engine& engine, Key key);
// The pointer as plug-ins see it: its position while the window is in front and the pointer lies
// within 0 <= x <= screen width, 0 <= y <= screen height; otherwise -1, -1.
void plugin_pointer(Engine& engine, int& x, int& y);

} // namespace velmor
