// The interpreter's state.
#include "script/script_state.h"

namespace velmor {

void ScriptState::reset_for_load() {
    // The gosub stack and the text-gosub state belong to the game and reset with it; the
    // definition block's settings go with each load.
    text_gosub_label.clear();
    text_gosub_mode = false;
    tag_label.clear();
    tag_mode = false;
    right_click_label.clear();
    right_click_gosub = false;
    load_label.clear();
    load_gosub = false;
    full_width_brackets = false;
    english_mode = false;
    lua_text_mode = false;
    user_commands.clear();
    lua_commands.clear();
}

} // namespace velmor
