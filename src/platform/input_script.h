// Scripted player input (--input): one event per line, handed to the engine at its message pumps.
#pragma once

#include "platform/platform.h"

#include <deque>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace velmor {

struct InputScriptError : std::runtime_error {
    InputScriptError(const std::string& file, int line, const std::string& what)
        : std::runtime_error(file + ":" + std::to_string(line) + ": " + what) {}
};

class InputScript {
public:
    struct Entry {
        enum class Kind : uint8_t {
            Click,
            RightClick,
            Move,
            Wheel,
            Key,
            KeyDown,
            KeyUp,
            Wait,
            Shot,
            Answer,
            Menu,
            Close,
            Pad,
            Focus
        };
        Kind kind = Kind::Click;
        bool has_position = false;
        int x = 0, y = 0;
        int wheel = 0;
        Key key = Key::None;
        uint32_t ch = 0; // character typed by `key`, 0 for keys that type none
        uint32_t ms = 0; // wait
        int command = 0; // menu
        PadButton pad = PadButton::A;
        bool focus_in = true;
        std::string text; // shot file, answer text
        int line = 0;
    };

    // Throws InputScriptError naming the file and line of the first malformed line.
    static InputScript parse(std::string_view text, const std::string& file_name);
    static InputScript load(const std::string& path);

    // The input starts at `now`: the script's time counts from here (see `feed`).
    void start(uint32_t now);
    bool started() const { return started_; }

    // Moves the next due entries into `queue` (mouse and key entries expand into their events, a
    // `shot` becomes a Screenshot event whose relative file name is taken from `shot_dir`).
    // Stops at a `wait` that has not yet run out, and after the first entry that makes events,
    // so that the engine handles it before later entries (a `shot`) are looked at. A `wait`
    // counts from when the events before it were handled; one with no events before it (since
    // the start or since another wait) counts from the start or the end of that wait, so it
    // does not depend on when the engine next looks.
    void feed(uint32_t now, std::deque<Event>& queue, const std::string& shot_dir);

    // The reply for a dialog that opens now: a pending `answer`, or the next entry if it is one.
    std::optional<std::string> take_answer();

    // The pointer moved without the script (a warp): later entries without a position use it.
    void set_pointer(int x, int y) {
        pointer_x_ = x;
        pointer_y_ = y;
    }

    // Nothing is left to hand over.
    bool exhausted() const { return next_ >= entries_.size() && answers_.empty(); }

private:
    std::vector<Entry> entries_;
    size_t next_ = 0;
    bool started_ = false;
    bool scheduled_ = false; // the time since the start or the last wait is `scheduled_at_`
    uint32_t scheduled_at_ = 0;
    bool waiting_ = false;
    uint32_t wait_until_ = 0;
    int pointer_x_ = 0, pointer_y_ = 0;
    std::deque<std::string> answers_;
};

// The events a controller button makes, pressed (`down`) or released, with the pointer at px, py:
// A is Enter, B and Start a right click, the pad the arrow keys, the shoulders the two modes.
void pad_events(PadButton button, bool down, int px, int py, std::deque<Event>& queue);
// Controller button names of the input script ("A", "START", "LB", ...); false when unknown.
bool pad_from_name(std::string_view name, PadButton& out);

// Key names of the input script ("RETURN", "F5", "a", ...); Key::None when unknown.
Key key_from_name(std::string_view name, uint32_t* typed_char);

} // namespace velmor
