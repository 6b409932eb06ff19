// The input state: what the window procedure records from the player and the waits read and clear.
#pragma once

#include <cstdint>
#include <string>

namespace velmor {

// The kind of the last event the window procedure handled; waits test it (a left release, Enter
// typed, the wheel turned up).
enum class WindowMessage : uint8_t {
    None,
    MouseMove,
    LeftDown,
    LeftUp,
    RightDown,
    RightUp,
    MiddleDown,
    MiddleUp,
    Wheel,
    Char,
    KeyDown,
    KeyUp,
    Command,
    Close,
    Timer,
    Focus,
    Size,
    Debug,
};

// What the window procedure records as the player acts; the waits read and clear it. Neither
// saved nor part of the definition block: it describes the last events only.
struct InputEvents {
    int32_t left_clicked = 0;  // a left release that did not just end automatic or skip mode
    int32_t right_clicked = 0; // the same for the right button
    WindowMessage last_message = WindowMessage::None;
    // Char: the character code; Wheel: the signed delta; Command: the command number.
    int32_t last_wparam = 0;
    int32_t click_x = -1, click_y = -1; // -1, -1 after `clickclear`
    // Also receives the last character code and the last wheel delta (the key and wheel queries
    // read it there).
    int32_t pointer_x = 0, pointer_y = 0;
    int32_t wheel_count = 0; // the signed delta of the last wheel turn

    int32_t mouse_event = 0; // a left press or any release since the Lua side last looked
    int32_t right_press = 0; // a right press since the Lua side last looked
};

// Set by the definition block: back to these values with every script load, kept by `reset`.
struct InputSetup {
    // The automatic-mode time itself is a setting (engine.settings.automode_time): envdata keeps it.
    int32_t auto_mode_slider[2] = {0, 0};
    int32_t ctrl_alt_skip = 0; // `ctrlalt`: the skip key is Ctrl+Alt
    bool get_enter = false;    // `getenter`: Enter does not count as a click
    bool get_function = false; // `getfunction`: F10 belongs to the script, not to the menu bar
};

// Changed by the game: `reset` sets it back.
struct InputGame {
    int32_t skip_mode = 0; // waits pass at once, text is drawn without delay
    int32_t auto_mode = 0; // click waits end by themselves
    int32_t auto_click = 0;
    int32_t auto_click_time = 0;

    int32_t get_click_variable = 0; // `lr_trap_value`: the next click is stored there
    bool get_click_armed = false;

    int32_t return_value = 0;  // the general result register read by `getret`
    std::string return_string; // its string counterpart
    uint32_t timer_base = 0;   // time of the last `resettimer`
};

struct InputState : InputEvents, InputSetup, InputGame {
    InputEvents& events() { return *this; }
    InputSetup& setup() { return *this; }
    InputGame& game() { return *this; }

    // Shifts the stored times by `delta` ms, for a game whose clock went on elsewhere.
    void rebase_times(uint32_t delta) { timer_base += delta; }
};

} // namespace velmor
