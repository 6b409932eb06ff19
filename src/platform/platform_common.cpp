// Shared backend plumbing: the event queue, scripted input and scripted dialog answers.
#include "platform/platform_common.h"

#include "platform/dialog_answers.h"

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdio>

namespace velmor {

namespace {

// Set by SIGINT or SIGTERM and polled by the engine, in its waits and every few thousand
// statements. The first signal asks for a clean close (the globals are kept); the handler then
// steps aside, so a second one ends the process at once.
volatile std::sig_atomic_t termination_requested = 0;

// Only stores a flag and resets the disposition, both of which a signal handler may do; the Close
// event itself is built later, in take_signal_close, on the engine's side.
extern "C" void on_termination_signal(int sig) {
    termination_requested = 1;
    std::signal(sig, SIG_DFL);
}

} // namespace

PlatformCommon::PlatformCommon(const PlatformOptions& options)
    : input_(options.input), shot_dir_(options.screenshot_dir) {
    std::signal(SIGINT, on_termination_signal);
    std::signal(SIGTERM, on_termination_signal);
}

void PlatformCommon::note_key(const Event& ev) {
    auto k = static_cast<size_t>(ev.key);
    // Keys outside the table are ignored. Event types other than KeyDown count as a release, so
    // callers pass only KeyDown and KeyUp.
    if (k < keys_.size()) keys_[k] = ev.type == EventType::KeyDown;
}

bool PlatformCommon::take_signal_close(Event& ev) {
    if (!termination_requested) return false;
    // Cleared before the event is handed out, so one signal yields one Close.
    termination_requested = 0;
    ev = Event{};
    ev.type = EventType::Close;
    ev.confirmed = true;
    return true;
}

bool PlatformCommon::signal_pending() const {
    return termination_requested != 0;
}

bool PlatformCommon::event_ready(uint32_t now) {
    if (termination_requested || !queue_.empty()) return true;
    // Checked before the feed: the poll that ran the script out found nothing, and only the
    // engine's next look (awaiting_player) queues the close.
    if (!input_ || input_->exhausted()) return true;
    if (input_->started()) input_->feed(now, queue_, shot_dir_);
    return !queue_.empty() || timer_due(now);
}

bool PlatformCommon::take_queued_close(Event& ev) {
    auto it =
        std::find_if(queue_.begin(), queue_.end(), [](const Event& e) { return e.type == EventType::Close; });
    if (it == queue_.end()) return false;
    // Copied before the erase, which invalidates the iterator.
    ev = *it;
    queue_.erase(it);
    return true;
}

bool PlatformCommon::next_event(uint32_t now, Event& ev) {
    if (take_signal_close(ev)) return true;
    if (queue_.empty() && input_ && input_->started()) input_->feed(now, queue_, shot_dir_);
    if (!queue_.empty()) {
        ev = std::move(queue_.front());
        queue_.pop_front();
        if (ev.type == EventType::KeyDown || ev.type == EventType::KeyUp) note_key(ev);
        if (ev.type == EventType::MouseMove || ev.type == EventType::ButtonDown ||
            ev.type == EventType::ButtonUp) {
            pointer_x_ = ev.x;
            pointer_y_ = ev.y;
            if (ev.type != EventType::MouseMove && ev.button == MouseButton::Left)
                keys_[static_cast<size_t>(Key::LeftButton)] = ev.type == EventType::ButtonDown;
        }
        // Keys released while another window has the focus never report it: forget them all.
        if (ev.type == EventType::FocusOut) keys_.fill(false);
        return true;
    }
    if (timer_due(now)) {
        timer_due_ = now + timer_period_;
        ev = Event{};
        ev.type = EventType::Timer;
        return true;
    }
    return false;
}

// Removed events never pass through next_event, so they leave the key and pointer state untouched.
// A limit of 0 takes nothing.
size_t PlatformCommon::remove_pending(const std::function<bool(const Event&)>& match, size_t limit) {
    size_t taken = 0;
    for (auto it = queue_.begin(); it != queue_.end() && taken < limit;) {
        if (match(*it)) {
            it = queue_.erase(it);
            ++taken;
        } else {
            ++it;
        }
    }
    return taken;
}

void PlatformCommon::warp(int x, int y) {
    // Set at once, so pointer() gives the new place before the queued move is handed out.
    pointer_x_ = x;
    pointer_y_ = y;
    if (input_) input_->set_pointer(x, y);
    Event ev;
    ev.type = EventType::MouseMove;
    ev.x = x;
    ev.y = y;
    queue_.push_back(ev);
}

void PlatformCommon::start_scripted_input(uint32_t now) {
    if (input_) input_->start(now);
}

void PlatformCommon::awaiting_player(uint32_t now) {
    // Only the player can go on from here: scripted input starts now if it has not yet.
    start_scripted_input(now);
    // Something is still there to answer, so no Close is needed; this also keeps repeated calls
    // from piling up Close events.
    if (!queue_.empty()) return;
    if (!input_ || input_->exhausted()) {
        Event ev;
        ev.type = EventType::Close;
        ev.confirmed = true;
        queue_.push_back(ev);
    }
}

void PlatformCommon::set_timer(uint32_t now, uint32_t period_ms) {
    timer_period_ = period_ms;
    // Setting the timer again restarts the full period. With period 0 the deadline is unused, as
    // next_event tests the period first.
    timer_due_ = now + period_ms;
}

bool PlatformCommon::key_down(Key key) const {
    auto k = static_cast<size_t>(key);
    return k < keys_.size() && keys_[k];
}

std::optional<std::string> PlatformCommon::scripted_answer() {
    if (!input_) return std::nullopt;
    return input_->take_answer();
}

DialogResult PlatformCommon::answer_dialog(Dialog& dialog) {
    std::fprintf(stderr, "%s\n", dialog_summary(dialog).c_str());
    std::fflush(stderr);
    // Qualified because the member of the same name hides the free function.
    return velmor::answer_dialog(dialog, [this] { return scripted_answer(); });
}

MessageBoxResult default_answer(MessageBoxButtons buttons) {
    if (buttons == MessageBoxButtons::YesAlwaysNo) return MessageBoxResult::No; // nobody agreed
    return buttons == MessageBoxButtons::YesNo ? MessageBoxResult::Yes : MessageBoxResult::Ok;
}

MessageBoxResult parse_answer(const std::string& answer, MessageBoxButtons buttons) {
    std::string a = answer;
    // The cast matters: std::tolower is undefined for negative char values, which UTF-8 bytes can
    // be.
    for (auto& c : a) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (buttons == MessageBoxButtons::YesNo) {
        if (a == "no") return MessageBoxResult::No;
        if (a == "yes") return MessageBoxResult::Yes;
    } else if (buttons == MessageBoxButtons::OkCancel) {
        if (a == "cancel") return MessageBoxResult::Cancel;
    } else if (buttons == MessageBoxButtons::YesAlwaysNo) {
        if (a == "yes") return MessageBoxResult::Yes;
        if (a == "always") return MessageBoxResult::Always;
    }
    // Unmatched words end here, so "maybe" to a YesNo box gives Yes, while "no" to YesAlwaysNo
    // gives No through the default.
    return default_answer(buttons);
}

} // namespace velmor
