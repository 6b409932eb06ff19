// Click waits, timed waits and the animation tick: every pause of the story, pumping messages.
#pragma once

#include "graphics/image_record.h"
#include "text/click_cursor.h"

#include <cstdint>
#include <span>
#include <string>

namespace velmor {

struct Engine;
struct SubsystemHooks;

// A click cursor: the picture shown while a line ("@", slot 0) or page ("\", slot 1) waits.
struct ClickCursor {
    std::string tag; // image tag; the start sequence sets the standard ones
    int32_t x = 0, y = 0;
    bool relative = false; // x, y are added to the text cursor's position
    ImageRecord image;     // cache: loaded from `tag`

    void rebase_times(uint32_t delta) { image.animation_start += delta; }
};

// The cursor a new game starts with in slot 0 or 1 (its picture is not loaded yet).
ClickCursor standard_click_cursor(int slot);

// Game state, saved and cleared by `reset` with the rest of the waits' game part.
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

    void rebase_times(uint32_t delta) { timer_deadline += delta; }
};

// Set by the definition block: emptied with every script load, kept by `reset`.
struct WaitSetup {
    std::string click_voice[2];    // `clickvoice`: other waits, the end of a page wait
    bool automode_in_menu = false; // `automode` in the definition block
};

// Changed by the game: a save carries it, `reset` sets it back.
struct WaitGame {
    ClickCursor cursors[2]{standard_click_cursor(0), standard_click_cursor(1)};
    int32_t shown_kind = 0; // 0 no cursor, 1 line cursor, 2 page cursor (set before a click wait)
    TrapState traps;
};

// What the shown click cursor covers on the screen: rebuilt when the cursor is shown again.
struct WaitCache {
    ShownCursor cursor_shown;
};

struct WaitState : WaitSetup, WaitGame, WaitCache {
    // Flags of the wait in progress.
    bool right_click_off = false; // `click` waits without the right-click function

    WaitSetup& setup() { return *this; }
    WaitGame& game() { return *this; }
    WaitCache& cache() { return *this; }

    // Shifts the stored times by `delta` ms, for a game whose clock went on elsewhere.
    void rebase_times(uint32_t delta) {
        for (ClickCursor& c : cursors) c.rebase_times(delta);
        traps.rebase_times(delta);
        cursor_shown.last_step += delta;
    }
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
// Run between messages by every wait: each subsystem's tick hook, then, when one changed the
// picture, the dirty rectangle recomposed and shown with effect 1.
void animation_tick(Engine& engine);
// Milliseconds from `now` until the animation tick could change anything (0: now).
int32_t animation_due_in(Engine& engine, uint32_t now);
// The engine time `due_in` ms after `now` (clamped to the clock's range), for pump_or_sleep_until.
uint32_t idle_until(uint32_t now, int64_t due_in);
void animation_tick(Engine& engine, std::span<const SubsystemHooks> hooks);
// Ctrl (with Alt after `ctrlalt`) held while the window has the focus.
// How long automatic mode lets a wait stand once the voice is silent: a negative setting is per
// character of the line just shown.
int64_t automatic_mode_time(const Engine& engine);

bool skip_key_held(Engine& engine);

// Every script load: the definition block's settings of the waits and the input state emptied.
void waits_load_defaults(Engine& engine);
// The start sequence: traps cleared, the standard click cursors, the input state's game part.
void waits_game_reset(Engine& engine);

} // namespace velmor
