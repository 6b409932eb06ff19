// State both backends share: the event queue fed by the window and the input script, the last
// presented frame, key states, the window timer and screenshots.
#pragma once

#include "platform/input_script.h"
#include "platform/platform.h"

#include <array>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace velmor {

// Encodes top-down RGB rows as a PNG file, written atomically. False with `error` set on failure.
bool write_png_rgb(const std::string& path, const uint8_t* rgb, int width, int height, std::string* error);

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
    void discard_pending_clicks();
    bool take_pending_left_release();
    void awaiting_player();
    void set_timer(uint32_t now, uint32_t period_ms);
    bool key_down(Key key) const;
    // A scripted reply for a dialog opening now, if the input script has one.
    std::optional<std::string> scripted_answer();

    void store_frame(const FrameView& frame);
    bool last_frame_rgb(std::vector<uint8_t>& rgb, int& width, int& height) const;
    // Writes the last frame as PNG; false with `error` set when nothing was shown or on failure.
    bool save_frame(const std::string& path, std::string* error) const;
    void write_shot(const std::string& name);

    bool has_script() const { return input_ != nullptr; }

    // The window is shown: --fullscreen is asked for as the player would, with the screen-mode
    // menu command, so the engine's own full-screen state follows.
    void window_shown();

    // The debug window's text, kept by both backends (the desktop one also shows it).
    std::string debug_text;
    bool debug_open = false;

private:
    void note_key(const Event& ev);

    std::shared_ptr<InputScript> input_;
    std::string shot_dir_;
    bool start_fullscreen_ = false;
    std::deque<Event> queue_;
    std::array<bool, 512> keys_{};
    uint32_t timer_period_ = 0;
    uint32_t timer_due_ = 0;
    std::vector<uint8_t> frame_rgb_;
    int frame_width_ = 0, frame_height_ = 0;
};

// The standard answer of a dialog with these buttons when nobody is there to click.
MessageBoxResult default_answer(MessageBoxButtons buttons);
// An `answer` line as the result of a message box; the default when it names no button.
MessageBoxResult parse_answer(const std::string& answer, MessageBoxButtons buttons);

} // namespace velmor
