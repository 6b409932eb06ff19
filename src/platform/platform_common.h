// State both backends share: the event queue fed by the window and the input script, key states,
// the window timer and scripted dialog answers.
#pragma once

#include "platform/input_script.h"
#include "platform/platform.h"

#include <algorithm>
#include <array>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace velmor {

class PlatformCommon {
public:
    explicit PlatformCommon(const PlatformOptions& options);

    // The next event for the engine: real events first, then scripted input, then a due timer tick.
    bool next_event(uint32_t now, Event& ev);
    void push(const Event& ev) { queue_.push_back(ev); }
    // SIGINT or SIGTERM arrived: a Close that needs no confirmation. False when none came.
    bool take_signal_close(Event& ev);
    // Takes the first waiting Close out of the queue.
    bool take_queued_close(Event& ev);
    size_t pending() const { return queue_.size(); }
    size_t remove_pending(const std::function<bool(const Event&)>& match, size_t limit);
    void awaiting_player(uint32_t now);
    void start_scripted_input(uint32_t now);
    void set_timer(uint32_t now, uint32_t period_ms);
    // A timer tick is due at `now`.
    bool timer_due(uint32_t now) const {
        return timer_period_ != 0 && static_cast<int32_t>(now - timer_due_) >= 0;
    }
    // Milliseconds from `now` to the next tick (0 when one is due); -1 when the timer is stopped.
    int32_t timer_due_in(uint32_t now) const {
        if (timer_period_ == 0) return -1;
        return std::max(static_cast<int32_t>(timer_due_ - now), 0);
    }
    // A termination signal is waiting to be taken.
    bool signal_pending() const;
    // What a poll at `now` would find: a queued event (the input script fed first, as the poll
    // does), a timer tick, or no scripted input left (a wait for the player would close).
    bool event_ready(uint32_t now);
    bool key_down(Key key) const;
    // Where the last mouse event handed out (or a warp) put the pointer.
    void pointer(int& x, int& y) const {
        x = pointer_x_;
        y = pointer_y_;
    }
    // A warp: the pointer is at x, y and the window sees it move there; scripted input goes on
    // from there.
    void warp(int x, int y);
    // A controller button pressed or released, as the keyboard and mouse events it stands for.
    void pad(PadButton button, bool down) { pad_events(button, down, pointer_x_, pointer_y_, queue_); }
    // A scripted reply for a dialog opening now, if the input script has one.
    std::optional<std::string> scripted_answer();
    // A dialog answered by the input script (or its defaults), logged to stderr.
    DialogResult answer_dialog(Dialog& dialog);

    bool has_script() const { return input_ != nullptr; }

    // The debug window's text, kept by both backends (the desktop one also shows it).
    std::string debug_text;
    bool debug_open = false;
    std::string clipboard; // the headless clipboard

private:
    void note_key(const Event& ev);

    std::shared_ptr<InputScript> input_;
    std::string shot_dir_;
    std::deque<Event> queue_;
    std::array<bool, 512> keys_{};
    uint32_t timer_period_ = 0;
    uint32_t timer_due_ = 0;
    int pointer_x_ = 0, pointer_y_ = 0;
};

// The standard answer of a dialog with these buttons when nobody is there to click.
MessageBoxResult default_answer(MessageBoxButtons buttons);
// An `answer` line as the result of a message box; the default when it names no button.
MessageBoxResult parse_answer(const std::string& answer, MessageBoxButtons buttons);

} // namespace velmor
