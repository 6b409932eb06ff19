// The headless backend: no window and no audio device, a virtual clock that jumps ahead whenever
// the engine sleeps, and input from the input script. Runs are exactly repeatable.
#include "ext/c_boundary.h"
#include "platform/platform_common.h"
#include "platform/program_launcher.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace velmor {
namespace {

class HeadlessPlatform final : public Platform {
public:
    explicit HeadlessPlatform(const PlatformOptions& options)
        : common_(options), bound_ms_(options.timeout_ms),
          real_bound_ms_(options.real_timeout_ms != 0 ? std::min(options.real_timeout_ms, options.timeout_ms)
                                                      : options.timeout_ms),
          frame_interval_ms_(options.frame_interval_ms),
          real_start_(std::chrono::steady_clock::now()) {}

    const char* name() const override { return "headless"; }

    // The 64-bit counter is cut to 32 bits, so the result wraps after 4294967295 ms; the bound is
    // tested on the full counter and does not wrap with it.
    uint32_t now_ms() override { return static_cast<uint32_t>(elapsed_); }

    // A sleep past the engine-time bound ends just past it: the mixer never produces sound for
    // time the run will not have (a sleep of days would otherwise cost hours of mixing first).
    void sleep_ms(uint32_t ms) override {
        const uint64_t room = elapsed_ <= bound_ms_ ? bound_ms_ + 1 - elapsed_ : 0;
        const auto step = static_cast<uint32_t>(std::min<uint64_t>(ms, room));
        elapsed_ += step;
        run_audio(step);
        check_bound();
    }

    void create_window(int width, int height) override { set_screen_size(width, height); }
    void set_screen_size(int width, int height) override {
        width_ = width;
        height_ = height;
    }
    void set_title(const std::string& utf8) override { title_ = utf8; }
    void show_window() override {}
    void set_fullscreen(bool) override {}
    void minimize() override {}
    void present(const FrameView&) override {}
    int display_depth() override { return 0; }
    uint32_t frame_interval_ms() override { return frame_interval_ms_; }

    void open_text_field(const TextFieldPlace&, const std::string& text) override {
        // The field must count as open and hold its starting text before the answer is asked for:
        // a closed field takes none, and without an answer the starting text stays.
        field_open_ = true;
        field_text_ = text;
        take_field_answer();
    }
    std::string text_field_text() override { return field_text_; }
    void set_text_field_text(const std::string& utf8) override { field_text_ = utf8; }
    // Focusing an open field asks for an answer again, so a script can replace the text of the
    // same field more than once.
    void focus_text_field() override { take_field_answer(); }
    void close_text_field() override { field_open_ = false; }

    void set_menu(const std::vector<MenuItem>&) override {}
    void set_menu_visible(bool) override {}
    void set_menu_checked(int, bool) override {}

    bool poll_event(Event& ev) override { return common_.next_event(now_ms(), ev); }
    // Only a signal: a scripted close stays in line for the wait that would have taken it.
    bool take_close_request(Event& ev) override {
        check_bound();
        return common_.take_signal_close(ev);
    }
    void awaiting_player() override { common_.awaiting_player(now_ms()); }
    void start_scripted_input() override { common_.start_scripted_input(now_ms()); }
    void set_timer(uint32_t period_ms) override { common_.set_timer(now_ms(), period_ms); }
    // Step by step, as a loop sleeping `step_ms` between polls: every run keeps its times.
    void wait_for_event(uint32_t until, uint32_t step_ms, bool) override {
        do {
            sleep_ms(std::max(step_ms, 1u));
        } while (!common_.event_ready(now_ms()) && static_cast<int32_t>(now_ms() - until) < 0);
    }
    bool key_down(Key key) override { return common_.key_down(key); }
    void pointer_position(int& x, int& y) override { common_.pointer(x, y); }
    void warp_pointer(int x, int y) override { common_.warp(x, y); }
    size_t pending_events() override { return common_.pending(); }
    size_t remove_pending_events(const std::function<bool(const Event&)>& match, size_t limit) override {
        return common_.remove_pending(match, limit);
    }
    void post_event(const Event& ev) override { common_.push(ev); }
    void set_pointer(PointerKind, const std::string&) override {}
    void set_clipboard_text(const std::string& utf8) override { common_.clipboard = utf8; }
    std::string clipboard_text() override { return common_.clipboard; }

    void open_debug_window() override { common_.debug_open = true; }
    void close_debug_window() override {
        common_.debug_open = false;
        common_.debug_text.clear();
    }
    void set_debug_text(const std::string& utf8) override { common_.debug_text = utf8; }
    std::string debug_text() const override { return common_.debug_text; }

    bool shows_dialogs() const override { return false; }

    MessageBoxResult message_box(const std::string& title, const std::string& text, MessageBoxButtons buttons,
                                 MessageBoxIcon) override {
        // Each box uses up one scripted answer; without one, the result depends on the buttons
        // alone.
        auto answer = common_.scripted_answer();
        MessageBoxResult r = answer ? parse_answer(*answer, buttons) : default_answer(buttons);
        std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
        std::fflush(stderr);
        return r;
    }

    DialogResult run_dialog(Dialog& dialog) override { return common_.answer_dialog(dialog); }

    bool open_audio(int rate, AudioPull pull, BoundaryFailures& failures) override {
        audio_rate_ = rate;
        audio_pull_ = std::move(pull);
        // Only the address is kept, so the object must outlive the open audio.
        audio_failures_ = &failures;
        return true;
    }
    void close_audio() override {
        audio_pull_ = nullptr;
        audio_failures_ = nullptr;
    }

    // A fixed first day plus the virtual clock, so dates in a run are repeatable.
    LocalTime local_time() override {
        using namespace std::chrono;
        // Milliseconds are dropped: 90061000 ms are 90061 s, one day, one hour, one minute and one
        // second, which gives 2000-01-02 01:01:01.
        const sys_seconds t = sys_days{year{2000} / January / 1} + seconds{elapsed_ / 1000};
        const sys_days day = floor<days>(t);
        const year_month_day ymd{day};
        const hh_mm_ss hms{t - day};
        LocalTime lt;
        lt.year = static_cast<int>(ymd.year());
        lt.month = static_cast<int>(static_cast<unsigned>(ymd.month()));
        lt.day = static_cast<int>(static_cast<unsigned>(ymd.day()));
        lt.hour = static_cast<int>(hms.hours().count());
        lt.minute = static_cast<int>(hms.minutes().count());
        lt.second = static_cast<int>(hms.seconds().count());
        return lt;
    }

    // There is no desktop to open things on: the request is only reported.
    bool open_with_desktop(const std::string& target) override {
        std::fprintf(stderr, "velmor: open with the desktop: %s\n", target.c_str());
        std::fflush(stderr);
        return true;
    }

    // Programs run for real; the virtual clock does not move while one is waited for.
    std::unique_ptr<StartedProgram> start_program(const std::vector<std::string>& args,
                                                  bool control) override {
        return launcher_.start(args, control);
    }

private:
    void take_field_answer() {
        // Leaving before the script is asked keeps the answer in line for a later dialog or field.
        if (!field_open_) return;
        if (auto answer = common_.scripted_answer()) field_text_ = *answer;
    }

    // The bound holds for engine time and for real time alike: a script that never waits moves
    // no virtual clock, yet must end. The real-time bound may be the tighter one.
    void check_bound() {
        const char* which = nullptr;
        uint64_t bound = 0;
        if (elapsed_ > bound_ms_) {
            which = "engine time";
            bound = bound_ms_;
        } else {
            auto real = std::chrono::steady_clock::now() - real_start_;
            if (std::chrono::duration_cast<std::chrono::milliseconds>(real).count() >
                static_cast<int64_t>(real_bound_ms_)) {
                which = "real time";
                bound = real_bound_ms_;
            }
        }
        if (which)
            throw TimeBoundReached{"the headless time bound of " + std::to_string(bound) + " ms of " + which +
                                   " was reached"};
    }

    // The mixer still runs, into nothing, at the pace of the virtual clock.
    void run_audio(uint32_t ms) {
        // Sleeping while audio is closed builds up no debt, so opening it later does not start
        // with a burst.
        if (!audio_pull_) return;
        // The debt counts thousandths of a frame, and the remainder carries over. At a rate of
        // 44100, a sleep of 15 ms adds 661500: 661 frames and 500 left; the next gives 662.
        // Dropping the remainder would make the sound lag behind the clock.
        audio_debt_ += static_cast<uint64_t>(ms) * static_cast<uint64_t>(audio_rate_);
        int frames = static_cast<int>(audio_debt_ / 1000);
        audio_debt_ %= 1000;
        while (frames > 0 && audio_pull_) {
            // The scratch buffer has 2048 samples, room for 1024 frames of two, so a long sleep is
            // pulled in pieces: 2205 frames go as 1024, 1024 and 157.
            int n = std::min(frames, 1024);
            // The same boundary as the desktop's device thread, so both backends fail alike.
            if (!call_for_c(*audio_failures_, "the audio output", [&] { audio_pull_(audio_scratch_, n); }))
                audio_pull_ = nullptr;
            frames -= n;
        }
    }

    PlatformCommon common_;
    ProgramLauncher launcher_;
    uint64_t elapsed_ = 0;
    uint64_t bound_ms_;
    uint64_t real_bound_ms_;
    uint32_t frame_interval_ms_;
    std::chrono::steady_clock::time_point real_start_;
    int width_ = 0, height_ = 0;
    std::string title_;
    bool field_open_ = false;
    std::string field_text_;
    int audio_rate_ = 0;
    // Below 1000 between calls of run_audio.
    uint64_t audio_debt_ = 0;
    AudioPull audio_pull_;
    // Not owned; set from open_audio until close_audio.
    BoundaryFailures* audio_failures_ = nullptr;
    int16_t audio_scratch_[2048] = {};
};

} // namespace

std::unique_ptr<Platform> make_headless_platform(const PlatformOptions& options) {
    // The real-time bound starts counting at this construction.
    return std::make_unique<HeadlessPlatform>(options);
}

} // namespace velmor
