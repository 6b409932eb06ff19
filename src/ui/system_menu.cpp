// The engine's own in-window menus: placeholders until the menus are drawn.
#include "ui/system_menu.h"

namespace velmor {

void play_menu_sound(Engine&, MenuSound) {}

int32_t draw_menu_string(Engine&, std::string_view, int32_t, int32_t, uint32_t) {
    return 0;
}

SlotChoice slot_menu(Engine&, SlotMenuMode) {
    return {};
}

int32_t confirm_in_window(Engine&, std::string_view) {
    return -1;
}

void slot_dialog(Engine&, SlotMenuMode) {}

} // namespace velmor
