// The button table and the button wait: hit test, highlight and key navigation (shared with the
// choice list of selections), the event-button set of `bsp` and `bexec`.
#pragma once

#include "graphics/image_record.h"
#include "graphics/surface.h"

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace velmor {

struct Engine;

inline constexpr size_t max_buttons = 512;
inline constexpr size_t max_event_buttons = 256;

enum class ButtonKind : uint8_t {
    Rectangle, // hover picture cut from the button image
    Sprite,    // a sprite shown at cell 1 while hovered
    Extended,  // a sprite button that also runs its sprite command string
    String,    // a choice of a selection, drawn by the selection's own renderer
};

// One entry of the button table; right and bottom are inclusive.
struct Button {
    int32_t number = 0;
    int32_t x = 0, y = 0, width = 0, height = 0;
    int32_t right = -1, bottom = -1;
    // Rectangle: where the hover picture lies in the button image. A negative source_x -(k+1)
    // marks string button k; source_y -1 - s a sprite button of sprite s, -1000 - s an extended one.
    int32_t source_x = 0, source_y = 0;
    std::string extended; // sprite command string while hovered (extended buttons)

    ButtonKind kind() const {
        if (source_x < 0) return ButtonKind::String;
        if (source_y <= -1000) return ButtonKind::Extended;
        if (source_y < 0) return ButtonKind::Sprite;
        return ButtonKind::Rectangle;
    }
    int32_t sprite() const { return source_y <= -1000 ? -1000 - source_y : -1 - source_y; }
    int32_t string_index() const { return -1 - source_x; }
    // Rows first: scanning a grid of buttons, the row test fails in long runs the branch
    // predictor follows, where the column test would pass once in every row.
    bool contains(int px, int py) const { return y <= py && py <= bottom && x <= px && px <= right; }
};

// Keys the script asked the button wait to report (Part of the settings: `btndef` clears them).
struct ButtonKeyEnables {
    bool cursor = false, page = false, page_up = false, enter = false, tab = false, function = false,
         insert = false, zxc = false, skip_off = false;
};

// The settings every button wait obeys; `btndef` sets them back.
struct ButtonWaitSettings {
    bool text_buttons_enabled = false;
    std::string default_extended; // `exbtn_d`
    int32_t mouse_over_min = -1, mouse_over_max = -1;
    int32_t mask_number = -1;
    int32_t timeout = -1; // ms; negative: none
    bool timeout_waits_voice = false;
    int32_t button_area = 0; // > 0: above y = n ends the wait; < 0: below y = -n
    int32_t press_mode = 0;  // `btndown` n; `btn0down` -9999
    bool transparent_hit = false;
    ButtonKeyEnables keys;
    bool esc_move = false;
    int32_t esc_x = 0, esc_y = 0;
    bool space_not_reported = false; // `spclclk`
};

// The results a wait leaves for the queries after it.
struct ButtonWaitResults {
    int32_t last_wait_time = 0;
    bool button_pressed = false;
    int32_t chosen_text_button = -1; // index of the text button chosen last (`erasetextbtn`)
};

struct EventButton {
    int32_t sprite = 0;
    std::string normal, hover, pressed;
};

// `bsp` .. `bexec`: sprite buttons that answer with event names.
struct EventButtonSet {
    std::vector<EventButton> entries;
    std::string default_string;
    int32_t timeout = -1;
    int64_t start = -1; // engine time of the first `bexec` since `btime`; -1 not started
    bool timeout_waits_voice = false;
};

// Set by the definition block: `usewheel` and `useescspc` stay on for the run.
struct ButtonSetup {
    bool use_wheel = false;
    bool use_esc_space = false;
};

// What is hovered: an entry of the table, a text button of the page, or nothing.
struct ButtonHover {
    enum class Kind : uint8_t { None, Entry, Text };
    Kind kind = Kind::None;
    size_t index = 0;
    int32_t number = 0;
    bool operator==(const ButtonHover&) const = default;
};

// Draws string button k (selection choice k) normal or hovered; the selection installs it.
using StringButtonDrawer = void (*)(Engine& engine, int32_t k, bool hovered);

struct ButtonState : ButtonSetup {
    std::vector<Button> table;
    ButtonWaitSettings settings;
    ButtonWaitResults results;
    ImageRecord image;                            // `btndef`'s button image
    Surface image24;                              // the same as 24-bit pixels, what the highlight copies from
    std::map<int32_t, std::string> text_extended; // `textexbtn`: by text button number
    EventButtonSet events;
    StringButtonDrawer draw_string_button = nullptr;
    std::vector<Rect> highlight_areas; // highlight copies on the window buffer not yet presented

    ButtonSetup& setup() { return *this; }
};

enum class ButtonWaitMode : uint8_t { Plain, Text, Selection };

// Every script load: the definition-block switches off, the table and the settings emptied.
void buttons_load_defaults(Engine& engine);
// The start sequence: table, settings and event set emptied.
void buttons_game_reset(Engine& engine);

// Appends an entry; the overflow error past max_buttons.
void add_button(Engine& engine, const Button& button);
// The inclusive right and bottom edges from the position and size, clamped to 32 bits.
void set_button_edges(Button& button);
// `btndef`'s reset: table emptied, settings back, the default extended string cleared.
void reset_button_table(Engine& engine);

// The hover under (px, py): the last table entry with number > mask that contains it (with
// transparent hits, not on a transparent sprite pixel), then the text buttons when enabled.
ButtonHover hit_test(Engine& engine, int px, int py);
// Draws `hover` normal (on = false) or highlighted; the caller shows the screen (show_buttons).
void draw_button(Engine& engine, const ButtonHover& hover, bool on);
// Recomposes the dirty rectangle and shows it with effect 1; presents highlight rectangles.
void show_buttons(Engine& engine);
// The wait's change of hover: `hover` drawn normal, `now` highlighted, both shown, as the three
// calls above do; `hover` becomes `now`.
void move_highlight(Engine& engine, ButtonHover& hover, const ButtonHover& now);
// The point the pointer moves to for the table entry before (step -1) or after (+1) the one
// under (px, py) among those at positive coordinates; false when there is none.
bool neighbour_button(Engine& engine, int px, int py, int step, int& tx, int& ty);

// The button wait: the chosen number or a negative code.
int32_t button_wait(Engine& engine, ButtonWaitMode mode);
// `bexec`: the event name.
std::string event_button_wait(Engine& engine);

// Runs a sprite command string; a malformed one stops the script with the string.
void run_sprite_commands(Engine& engine, std::string_view commands);
// The same error for a malformed string, without running it (checked where it is defined).
void check_sprite_commands(Engine& engine, std::string_view commands);

} // namespace velmor
