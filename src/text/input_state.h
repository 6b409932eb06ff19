// The player's input as the window procedure records it for the waits.
#pragma once

#include "platform/platform.h"

#include <cstdint>

namespace velmor {

struct InputState {
    bool left_clicked = false;
    bool right_clicked = false;
    int32_t click_x = -1, click_y = -1;
    EventType last_event = EventType::MouseMove;
    uint32_t last_char = 0; // the last Char event's character
    bool skip_mode = false;
    bool auto_mode = false;

    bool last_was_return() const { return last_event == EventType::Char && last_char == '\r'; }
};

// Called by the window procedure for every event it handles.
void record_input(InputState& input, const Event& ev);

} // namespace velmor
