// The movie player: finding the file, the timing of frames on the engine clock, drawing into the
// window buffer, the sound fed to the mixer, the waits of synchronous movies.
#include "sound/movie.h"

#include "archive/resource_lookup.h"
#include "core/cp932.h"
#include "core/engine.h"
#include "core/error_report.h"
#include "core/pump.h"
#include "graphics/surface.h"
#include "input/queued_input.h"
#include "sound/movie_decoder.h"
#include "sound/music_stream.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace velmor {

namespace {

// The most sound a movie may decode ahead of its picture before the oldest is dropped (a file
// whose sound is stored far from its pictures would otherwise grow without bound).
constexpr size_t max_sound_ahead = static_cast<size_t>(output_rate) * 30;
// A scaled picture's side: beyond it a script's rectangle is damage, not a movie.
constexpr int32_t max_movie_side = 8192;

int32_t elapsed(uint32_t now, uint32_t since) {
    return static_cast<int32_t>(now - since);
}

} // namespace

class MoviePlayer {
public:
    MoviePlayer(std::unique_ptr<MovieDecoder> decoder, const MovieOptions& options)
        : decoder_(std::move(decoder)), options_(options) {}

    // Draws nothing yet: saves what the movie covers and starts the sound.
    void start(Engine& e) {
        const Surface& d = e.graphics.display;
        int32_t x = 0, y = 0, w = d.width, h = d.height;
        if (!options_.whole_screen) {
            x = options_.x;
            y = options_.y;
            w = std::clamp(options_.width, 0, max_movie_side);
            h = std::clamp(options_.height, 0, max_movie_side);
        }
        x_ = x;
        y_ = y;
        const int64_t right = std::min<int64_t>(static_cast<int64_t>(x) + w, d.width) - 1;
        const int64_t bottom = std::min<int64_t>(static_cast<int64_t>(y) + h, d.height) - 1;
        area_ = Rect{std::max(x, 0), std::max(y, 0), static_cast<int>(right), static_cast<int>(bottom)};
        if (w > 0 && h > 0) decoder_->set_output_size(w, h);
        if (decoder_->has_audio()) {
            stream_ = MusicStream::open_fed();
            e.sound.live.mixer.play_stream(movie_voice, stream_, e.sound.music_attenuation);
        }
        base_ = e.platform.now_ms();
        have_frame_ = decoder_->next_frame(frame_);
        feed_sound();
        running_ = have_frame_;
        if (!running_ && stream_) stream_->end_feed();
    }

    // Shows the frames that are due at `now`; false once the movie has ended (never when looping).
    bool step(Engine& e, uint32_t now) {
        if (!running_) return false;
        bool shown = false;
        while (have_frame_ && elapsed(now, base_) >= frame_.time_ms) {
            std::swap(shown_, frame_);
            shown = true;
            have_frame_ = decoder_->next_frame(frame_);
            if (shown_.time_ms > last_time_ && last_time_ >= 0) interval_ = shown_.time_ms - last_time_;
            last_time_ = shown_.time_ms;
            if (have_frame_) continue;
            // The last picture stays for one frame time.
            end_ms_ = shown_.time_ms + interval_;
            if (options_.loop && decoder_->rewind()) {
                base_ += static_cast<uint32_t>(end_ms_);
                last_time_ = -1;
                have_frame_ = decoder_->next_frame(frame_);
                if (!have_frame_) break;
            }
        }
        feed_sound();
        if (shown) draw(e);
        if (!have_frame_) {
            if (stream_) stream_->end_feed();
            if (elapsed(now, base_) >= end_ms_) running_ = false;
        }
        return running_;
    }

    // When the next frame is due (or the last one has had its time), for the wait between them.
    uint32_t next_due() const {
        return base_ + static_cast<uint32_t>(have_frame_ ? frame_.time_ms : end_ms_);
    }
    bool running() const { return running_; }

    // Stops the sound and shows the screen under the movie again: the composition holds it as
    // it stands now (an asynchronous movie may have run while the script changed it).
    void finish(Engine& e) {
        stop_sound(e);
        Surface& d = e.graphics.display;
        const Surface& c = e.graphics.composition;
        if (area_.empty() || !fits(d) || !fits(c) || c.bits != 24) return; // the screen changed
        for (int y = area_.top; y <= area_.bottom; ++y)
            std::memcpy(d.row(y) + static_cast<size_t>(area_.left) * 3,
                        c.row(y) + static_cast<size_t>(area_.left) * 3,
                        static_cast<size_t>(area_.right - area_.left + 1) * 3);
        present_display(e, area_);
    }

    void stop_sound(Engine& e) {
        if (!stream_) return;
        stream_->end_feed();
        e.sound.live.mixer.stop(movie_voice);
        stream_.reset();
    }

private:
    bool fits(const Surface& s) const { return s.width > area_.right && s.height > area_.bottom; }

    void draw(Engine& e) {
        if (area_.empty() || shown_.pixels.empty()) return;
        Surface& d = e.graphics.display;
        if (!fits(d)) return;
        const int w = std::min(area_.right - area_.left + 1, shown_.width - (area_.left - x_));
        if (w <= 0) return;
        for (int y = area_.top; y <= area_.bottom; ++y) {
            const int fy = y - y_;
            if (fy < 0 || fy >= shown_.height) continue;
            std::memcpy(d.row(y) + static_cast<size_t>(area_.left) * 3,
                        shown_.pixels.data() + static_cast<size_t>(fy) * shown_.stride +
                            static_cast<size_t>(area_.left - x_) * 3,
                        static_cast<size_t>(w) * 3);
        }
        present_display(e, area_);
    }

    void feed_sound() {
        std::vector<int16_t>& fresh = decoder_->audio();
        if (!stream_) {
            fresh.clear();
            return;
        }
        if (!fresh.empty()) {
            pending_.insert(pending_.end(), fresh.begin(), fresh.end());
            fresh.clear();
        }
        size_t frames = (pending_.size() - pending_at_) / 2;
        size_t fed = stream_->feed(pending_.data() + pending_at_, frames);
        pending_at_ += fed * 2;
        if (pending_at_ == pending_.size()) {
            pending_.clear();
            pending_at_ = 0;
        } else if ((pending_.size() - pending_at_) / 2 > max_sound_ahead) {
            pending_at_ = pending_.size() - max_sound_ahead * 2;
        }
        if (pending_at_ > pending_.size() / 2 && pending_at_ > (1u << 16)) {
            pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(pending_at_));
            pending_at_ = 0;
        }
    }

    std::unique_ptr<MovieDecoder> decoder_;
    MovieOptions options_;
    int32_t x_ = 0, y_ = 0; // where the picture's top-left stands (may be off the screen)
    Rect area_;             // what it covers on the screen
    std::shared_ptr<MusicStream> stream_;
    std::vector<int16_t> pending_; // sound decoded but not yet taken by the stream
    size_t pending_at_ = 0;
    MovieFrame frame_, shown_;
    bool have_frame_ = false, running_ = false;
    uint32_t base_ = 0; // the engine time at which the movie's time 0 falls
    int64_t last_time_ = -1;
    int64_t interval_ = 33; // between the last two pictures
    int64_t end_ms_ = 0;    // the movie's end, once its last picture is out
};

MovieState::MovieState() = default;
MovieState::~MovieState() = default;

namespace {

// Stops the sound of a synchronous movie however its wait is left (a restart unwinds through it).
struct SoundGuard {
    Engine& e;
    MoviePlayer& p;
    ~SoundGuard() { p.stop_sound(e); }
};

std::unique_ptr<MovieDecoder> open_movie(Engine& e, const std::string& name, MovieResult& result,
                                         std::string& error) {
    result = MovieResult::Unplayable;
    if (auto path = e.game_files.find_file(name)) return MovieDecoder::open_file(*path, error);
    // Entries stored as they are play in place; compressed ones are unpacked into memory.
    if (e.archives.vl2_mode)
        if (auto hit = find_in_vl2(e, name))
            return MovieDecoder::open_window(open_vl2_entry(e, *hit), hit->offset, hit->size, error);
    if (e.archives.archive_mode)
        if (auto hit = find_in_vla(e, name)) {
            if (static_cast<Compression>(hit->kind) == Compression::Stored)
                return MovieDecoder::open_window(open_vla_entry(e, *hit),
                                                 uint64_t{e.archives.prefix()} + hit->offset,
                                                 hit->unpacked_size, error);
            auto bytes = std::make_shared<std::vector<uint8_t>>();
            if (!read_vla_entry(e, *hit, *bytes)) return nullptr;
            return MovieDecoder::open_bytes(std::move(bytes), error);
        }
    result = MovieResult::Missing;
    return nullptr;
}

void play_synchronously(Engine& e, MoviePlayer& p, const MovieOptions& o) {
    InputState& in = e.input;
    SoundGuard guard{e, p};
    for (;;) {
        const bool handled = pump_once(e);
        if (e.core.closing) break;
        if (o.click && in.left_clicked) break;
        if (!p.step(e, e.platform.now_ms())) break;
        if (!handled) {
            // Until the next frame, but never so long that a message waits for long.
            const int32_t due = elapsed(p.next_due(), e.platform.now_ms());
            if (o.loop) e.platform.awaiting_player(); // only the player can end it
            e.platform.sleep_ms(static_cast<uint32_t>(std::clamp(due, 1, 5)));
        }
    }
}

} // namespace

MovieResult play_movie(Engine& e, const std::string& name, const MovieOptions& o) {
    stop_movie(e);
    MovieResult result;
    std::string error;
    auto decoder = open_movie(e, name, result, error);
    if (result == MovieResult::Missing) {
        if (!e.sound.no_load_error)
            report_error(e, SJ("ロードエラー"), SJ("ファイル") + name + SJ("を開けません。"));
        return result;
    }
    if (!decoder) {
        if (o.kind == MovieKind::Avi) report_error(e, error.empty() ? "AVI" : error, "AVI Error 1");
        return result;
    }
    discard_pending_clicks(e);
    e.input.left_clicked = 0;
    auto player = std::make_unique<MoviePlayer>(std::move(decoder), o);
    player->start(e);
    if (o.async) {
        e.movie.async = std::move(player);
        e.movie.async->step(e, e.platform.now_ms());
        return MovieResult::Played;
    }
    play_synchronously(e, *player, o);
    player->finish(e);
    return MovieResult::Played;
}

void stop_movie(Engine& e) {
    if (!e.movie.async) return;
    auto player = std::move(e.movie.async);
    player->finish(e);
}

void movie_game_reset(Engine& e) {
    // The screen is cleared anyway: only the sound goes.
    if (e.movie.async) e.movie.async->stop_sound(e);
    e.movie.async.reset();
}

bool movie_tick(Engine& e, uint32_t now) {
    // An asynchronous movie that has ended keeps its last picture until it is stopped.
    if (e.movie.async) e.movie.async->step(e, now);
    return false;
}

int32_t movie_tick_due_in(Engine& e, uint32_t) {
    // A movie playing on its own steps at every look.
    return e.movie.async ? 0 : std::numeric_limits<int32_t>::max();
}

void movie_shutdown(Engine& e) {
    movie_game_reset(e);
    if (e.movie.recorder.is_open()) e.movie.recorder.close();
}

} // namespace velmor
