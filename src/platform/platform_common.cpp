// Shared backend plumbing: event queue, scripted input, frames and PNG screenshots.
#include "platform/platform_common.h"

#include "core/atomic_file.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <csignal>
#include <png.h>

namespace velmor {

bool write_png_rgb(const std::string& path, const uint8_t* rgb, int width, int height, std::string* error) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        png_destroy_write_struct(&png, &info);
        if (error) *error = "out of memory";
        return false;
    }
    std::string encoded;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        if (error) *error = "cannot encode PNG";
        return false;
    }
    png_set_write_fn(
        png, &encoded,
        [](png_structp p, png_bytep data, png_size_t n) {
            static_cast<std::string*>(png_get_io_ptr(p))->append(reinterpret_cast<const char*>(data), n);
        },
        nullptr);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y)
        png_write_row(png, const_cast<png_bytep>(rgb + static_cast<size_t>(y) * width * 3));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return write_file_atomic(path, encoded, error);
}

namespace {

// Set by SIGINT or SIGTERM and polled by the engine, in its waits and every few thousand
// statements. The first signal asks for a clean close (the globals are kept); the handler then
// steps aside, so a second one ends the process at once.
volatile std::sig_atomic_t termination_requested = 0;

extern "C" void on_termination_signal(int sig) {
    termination_requested = 1;
    std::signal(sig, SIG_DFL);
}

} // namespace

PlatformCommon::PlatformCommon(const PlatformOptions& options)
    : input_(options.input), shot_dir_(options.screenshot_dir), start_fullscreen_(options.fullscreen) {
    std::signal(SIGINT, on_termination_signal);
    std::signal(SIGTERM, on_termination_signal);
}

void PlatformCommon::note_key(const Event& ev) {
    auto k = static_cast<size_t>(ev.key);
    if (k < keys_.size()) keys_[k] = ev.type == EventType::KeyDown;
}

bool PlatformCommon::take_signal_close(Event& ev) {
    if (!termination_requested) return false;
    termination_requested = 0;
    ev = Event{};
    ev.type = EventType::Close;
    ev.confirmed = true;
    return true;
}

bool PlatformCommon::take_queued_close(Event& ev) {
    auto it =
        std::find_if(queue_.begin(), queue_.end(), [](const Event& e) { return e.type == EventType::Close; });
    if (it == queue_.end()) return false;
    ev = *it;
    queue_.erase(it);
    return true;
}

bool PlatformCommon::next_event(uint32_t now, Event& ev) {
    if (take_signal_close(ev)) return true;
    if (queue_.empty() && input_) input_->feed(now, queue_, [this](const std::string& name) { write_shot(name); });
    if (!queue_.empty()) {
        ev = queue_.front();
        queue_.pop_front();
        if (ev.type == EventType::KeyDown || ev.type == EventType::KeyUp) note_key(ev);
        // Keys released while another window has the focus never report it: forget them all.
        if (ev.type == EventType::FocusOut) keys_.fill(false);
        return true;
    }
    if (timer_period_ != 0 && static_cast<int32_t>(now - timer_due_) >= 0) {
        timer_due_ = now + timer_period_;
        ev = Event{};
        ev.type = EventType::Timer;
        return true;
    }
    return false;
}

void PlatformCommon::window_shown() {
    if (!start_fullscreen_) return;
    start_fullscreen_ = false;
    Event ev;
    ev.type = EventType::MenuCommand;
    ev.command = 40002;
    queue_.push_back(ev);
}

namespace {

bool is_left_release(const Event& ev) {
    return ev.type == EventType::ButtonUp && ev.button == MouseButton::Left;
}

} // namespace

void PlatformCommon::discard_pending_clicks() {
    std::erase_if(queue_, [](const Event& ev) { return is_left_release(ev) || ev.type == EventType::Char; });
}

bool PlatformCommon::take_pending_left_release() {
    auto it = std::find_if(queue_.begin(), queue_.end(), is_left_release);
    if (it == queue_.end()) return false;
    queue_.erase(it);
    return true;
}

void PlatformCommon::awaiting_player() {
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

void PlatformCommon::store_frame(const FrameView& frame) {
    frame_width_ = frame.width;
    frame_height_ = frame.height;
    frame_rgb_.resize(static_cast<size_t>(frame.width) * frame.height * 3);
    for (int y = 0; y < frame.height; ++y) {
        const uint8_t* src = frame.pixels + static_cast<size_t>(frame.height - 1 - y) * frame.stride;
        uint8_t* dst = frame_rgb_.data() + static_cast<size_t>(y) * frame.width * 3;
        for (int x = 0; x < frame.width; ++x) {
            dst[3 * x] = src[3 * x + 2];
            dst[3 * x + 1] = src[3 * x + 1];
            dst[3 * x + 2] = src[3 * x];
        }
    }
}

bool PlatformCommon::last_frame_rgb(std::vector<uint8_t>& rgb, int& width, int& height) const {
    if (frame_rgb_.empty()) return false;
    rgb = frame_rgb_;
    width = frame_width_;
    height = frame_height_;
    return true;
}

bool PlatformCommon::save_frame(const std::string& path, std::string* error) const {
    if (frame_rgb_.empty()) {
        if (error) *error = "nothing has been displayed yet";
        return false;
    }
    return write_png_rgb(path, frame_rgb_.data(), frame_width_, frame_height_, error);
}

void PlatformCommon::write_shot(const std::string& name) {
    std::string path = name;
    if (!path.empty() && path[0] != '/' && !shot_dir_.empty()) path = shot_dir_ + "/" + path;
    std::string error;
    if (!save_frame(path, &error)) std::fprintf(stderr, "velmor: shot %s: %s\n", path.c_str(), error.c_str());
}

MessageBoxResult default_answer(MessageBoxButtons buttons) {
    return buttons == MessageBoxButtons::YesNo ? MessageBoxResult::Yes : MessageBoxResult::Ok;
}

MessageBoxResult parse_answer(const std::string& answer, MessageBoxButtons buttons) {
    std::string a = answer;
    for (auto& c : a) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (buttons == MessageBoxButtons::YesNo) {
        if (a == "no") return MessageBoxResult::No;
        if (a == "yes") return MessageBoxResult::Yes;
    } else if (buttons == MessageBoxButtons::OkCancel) {
        if (a == "cancel") return MessageBoxResult::Cancel;
    }
    return default_answer(buttons);
}

} // namespace velmor
