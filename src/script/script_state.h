// The interpreter's state: the gosub stack, stored labels, statement modes and user commands.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <unordered_set>
#include <vector>

namespace velmor {

inline constexpr int32_t gosub_capacity = 1000;

// Return positions and `for` frames share one stack; a frame's top entry is the negated loop start.
struct GosubStack {
    std::array<int32_t, gosub_capacity> entries{};
    int32_t depth = 0;

    bool top_is_for_frame() const { return depth > 0 && entries[depth - 1] < 0; }
};

// Set by the definition block: emptied with every script load, kept by `reset`.
struct ScriptSetup {
    // Stored labels and the modes they switch on.
    std::string text_gosub_label;
    bool text_gosub_mode = false;
    std::string tag_label;
    bool tag_mode = false;
    std::string load_label;
    bool load_gosub = false;

    bool full_width_brackets = false; // `zenkakko`: 【name】 tags
    bool english_mode = false;        // `english`: '>' lines of single-byte text
    bool lua_text_mode = false;

    // `defsub` names (a name given twice is simply one command) and the Lua command map.
    std::unordered_set<std::string> user_commands;
    std::map<std::string, std::string, std::less<>> lua_commands;
};

// Changed by the game: a save carries the stack, `reset` sets all of it back.
struct ScriptGame {
    GosubStack gosub;

    int32_t statement_start = 0;      // where the current command word began
    bool save_point_taken = false;    // in the current statement
    bool tag_handled = false;         // a name tag ran just before the text line that follows
    bool deferred_page_reset = false; // `texec2`
    std::string current_tag;          // the last name tag's text

    // Text-gosub and resume-wait state shared with the text pipeline.
    bool text_gosub_pending = false;
    int32_t text_gosub_kind = 0; // 0 line wait, 1 page wait
    bool text_gosub_at_line_end = false;
    bool resume_wait = false;
    int32_t resume_wait_kind = 0; // 0 line wait, 1 page wait, 2 button wait
};

struct ScriptState : ScriptSetup, ScriptGame {
    bool lua_loaded = false; // the Lua bridge library was found at start-up (lives with the process)

    ScriptSetup& setup() { return *this; }
    ScriptGame& game() { return *this; }
};

} // namespace velmor
