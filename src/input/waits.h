// Click waits, timed waits and the animation tick: every pause of the story, pumping messages.
#pragma once

#include "graphics/image_record.h"
#include "text/click_cursor.h"

#include <cstdint>
#include <string>

namespace velmor {

struct Engine;

// A click cursor: the picture shown while a line ("@", slot 0) or page ("\", slot 1) waits.
struct ClickCursor {
    std::string tag; // image tag; the defaults are loaded by the start sequence
    int32_t x = 0, y = 0;
    bool relative = false; // x, y are added to the text cursor's position
    ImageRecord image;
};

struct TrapState {
    std::string click_label; // empty: no click trap
    bool left = false;       // `lr_trap`, `lr_trap2`: a right click fires as well
    bool right_only = false; // `r_trap`
    bool skip = false;       // `trap2`, `lr_trap2`: skip mode fires as well
    int32_t state = 0;       // 0 running, 1 stopped, 2 stopped with a pending shot

    std::string timer_label;
    bool timer_active = false;
    uint32_t timer_deadline = 0;
    int32_t timer_state = 0;
};

struct WaitState {
    ClickCursor cursors[2];
    int32_t shown_kind = 0; // 0 no cursor, 1 line cursor, 2 page cursor (set before a click wait)
    ShownCursor cursor_shown;
    std::string click_voice[2]; // `clickvoice`: other waits, the end of a page wait
    bool automode_in_menu = false; // `automode` in the definition block
    bool right_click_off = false;  // `click` waits without the right-click function
    TrapState traps;
};

enum class WaitEnd : uint8_t {
    Normal,
    Abandoned, // the right-click function jumped away (a reset or a loaded game unwinds instead)
};

// Waits for a click, Enter, the wheel, automatic mode or the skip key.
WaitEnd click_wait(Engine& engine);
// Waits `ms` of engine time; when interruptible a click or skip mode ends it early. Enter pressed
// and released ends it either way.
void timed_wait(Engine& engine, int32_t ms, bool interruptible);
// Run between messages by every wait: animations and the refresh they need.
void animation_tick(Engine& engine);
// Ctrl (with Alt after `ctrlalt`) held while the window has the focus.
bool skip_key_held(Engine& engine);

// The click voices are emptied and the cursors set back with every script load.
void waits_load_defaults(Engine& engine);
// The start sequence: traps cleared, the standard click cursors, skip and automatic mode off.
void waits_game_reset(Engine& engine);

} // namespace velmor
