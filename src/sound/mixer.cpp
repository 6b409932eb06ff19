// The mixer: commands queued by the engine, voices mixed on the device thread.
#include "sound/mixer.h"

#include <algorithm>
#include <cmath>

namespace velmor {
namespace {

constexpr int max_chunk = 4096; // frames mixed in one pass

// Gain per attenuation step: 10^(−25 a / 2000), silence at 100.
const std::array<float, 101>& gain_table() {
    static const std::array<float, 101> table = [] {
        std::array<float, 101> t{};
        for (int a = 0; a < 100; ++a) t[a] = static_cast<float>(std::pow(10.0, -25.0 * a / 2000.0));
        t[100] = 0.0f;
        return t;
    }();
    return table;
}

// acc += src × gain over `frames` stereo frames, the gain moving by `step` a frame (the last
// frame reaches the target). Written so the compiler vectorises it: no carried sums.
void add_scaled(float* __restrict acc, const int16_t* __restrict src, int frames, float first, float step) {
    if (step == 0.0f) {
        for (int i = 0; i < 2 * frames; ++i) acc[i] += static_cast<float>(src[i]) * first;
        return;
    }
    for (int i = 0; i < frames; ++i) {
        const float g = first + step * static_cast<float>(i);
        acc[2 * i] += static_cast<float>(src[2 * i]) * g;
        acc[2 * i + 1] += static_cast<float>(src[2 * i + 1]) * g;
    }
}

uint32_t ms_to_frames(uint32_t ms) {
    return static_cast<uint32_t>(static_cast<uint64_t>(ms) * output_rate / 1000);
}

} // namespace

float attenuation_gain(int attenuation) {
    return gain_table()[static_cast<size_t>(std::clamp(attenuation, 0, 100))];
}

float attenuation_gain(double attenuation) {
    if (!(attenuation > 0.0)) return 1.0f;
    if (attenuation >= 99.0) {
        // From the last audible step to silence in one stride of the scale.
        return attenuation >= 100.0 ? 0.0f : static_cast<float>(gain_table()[99] * (100.0 - attenuation));
    }
    int a = static_cast<int>(attenuation);
    float f = static_cast<float>(attenuation - a);
    return gain_table()[a] + (gain_table()[a + 1] - gain_table()[a]) * f;
}

Mixer::Mixer() {
    queue_.reserve(1024);
    taken_.reserve(1024);
    acc_.resize(static_cast<size_t>(max_chunk) * 2);
    stream_buf_.resize(static_cast<size_t>(max_chunk) * 2);
    gain_table();
}

uint64_t Mixer::queue(Command c, std::shared_ptr<const void> hold) {
    std::lock_guard lock(queue_mutex_);
    c.seq = next_seq_++;
    const bool replaces = c.op == Op::Play || c.op == Op::Prepare || c.op == Op::Stream || c.op == Op::Stop;
    if (replaces) {
        if (held_[c.voice]) retired_.emplace_back(c.seq, std::move(held_[c.voice]));
        held_[c.voice] = std::move(hold);
        started_[c.voice] = c.op == Op::Stop ? 0 : c.seq;
        fade_stop_[c.voice] = 0;
    }
    queue_.push_back(c);
    return c.seq;
}

void Mixer::play(int voice, std::shared_ptr<const PcmBuffer> pcm, bool loop, int attenuation, int chain_to,
                 size_t loop_from) {
    Command c{.op = Op::Play, .voice = voice, .pcm = pcm.get(), .loop = loop, .chain_to = chain_to};
    c.loop_from = loop_from;
    c.attenuation = attenuation;
    queue(c, std::move(pcm));
}

void Mixer::prepare(int voice, std::shared_ptr<const PcmBuffer> pcm, bool loop, int attenuation) {
    Command c{.op = Op::Prepare, .voice = voice, .pcm = pcm.get(), .loop = loop};
    c.attenuation = attenuation;
    queue(c, std::move(pcm));
}

void Mixer::play_stream(int voice, std::shared_ptr<MusicStream> stream, int attenuation,
                        uint32_t fade_in_ms) {
    Command c{.op = Op::Stream, .voice = voice, .stream = stream.get()};
    c.attenuation = attenuation;
    c.fade_frames = ms_to_frames(fade_in_ms);
    queue(c, std::move(stream));
}

void Mixer::stop(int voice, uint32_t fade_ms) {
    if (fade_ms == 0 || !active(voice)) {
        queue(Command{.op = Op::Stop, .voice = voice}, nullptr);
        return;
    }
    // The sound stays held until the fade has ended; the engine forgets the voice at once.
    Command c{.op = Op::Fade, .voice = voice, .stop_at_end = true};
    c.attenuation = 100;
    c.fade_frames = ms_to_frames(fade_ms);
    std::lock_guard lock(queue_mutex_);
    c.seq = next_seq_++;
    started_[voice] = 0;
    fade_stop_[voice] = c.seq;
    queue_.push_back(c);
}

void Mixer::set_attenuation(int voice, double attenuation) {
    fade_to(voice, attenuation, 0);
}

void Mixer::fade_to(int voice, double attenuation, uint32_t ms) {
    Command c{.op = Op::Fade, .voice = voice};
    c.attenuation = attenuation;
    c.fade_frames = ms_to_frames(ms);
    std::lock_guard lock(queue_mutex_);
    c.seq = next_seq_++;
    queue_.push_back(c);
}

bool Mixer::active(int voice) const {
    uint64_t s = started_[voice];
    return s != 0 && finished_[voice].load(std::memory_order_acquire) != s;
}

bool Mixer::ended(int voice) const {
    uint64_t s = started_[voice];
    return s != 0 && finished_[voice].load(std::memory_order_acquire) == s;
}

void Mixer::collect() {
    const uint64_t applied = applied_seq_.load(std::memory_order_acquire);
    std::vector<std::shared_ptr<const void>> freed;
    {
        std::lock_guard lock(queue_mutex_);
        for (auto& r : retired_)
            if (r.first <= applied) freed.push_back(std::move(r.second));
        std::erase_if(retired_, [&](const auto& r) { return r.first <= applied; });
        // A fade-out that has ended lets go of its sound too.
        for (int v = 0; v < mixer_voices; ++v)
            if (started_[v] == 0 && held_[v] && fade_stop_[v] != 0 &&
                finished_[v].load(std::memory_order_acquire) == fade_stop_[v]) {
                freed.push_back(std::move(held_[v]));
                fade_stop_[v] = 0;
            }
    }
    // Destroyed outside the lock: the device thread never waits for a free.
}

void Mixer::apply(const Command& c) {
    Voice& v = voices_[c.voice];
    switch (c.op) {
    case Op::Play:
    case Op::Prepare:
    case Op::Stream:
        v = Voice{};
        v.pcm = c.pcm;
        v.stream = c.stream;
        v.loop = c.loop;
        v.chain_to = c.chain_to;
        v.loop_from = c.pcm && c.loop_from < c.pcm->frames() ? c.loop_from : 0;
        v.seq = c.seq;
        v.attenuation = c.attenuation;
        v.playing = c.op != Op::Prepare;
        v.waiting = c.op == Op::Prepare;
        if (c.op == Op::Stream && c.fade_frames > 0) {
            v.attenuation = 100;
            v.fade_from = 100;
            v.fade_to = c.attenuation;
            v.fade_total = c.fade_frames;
        }
        v.gain = attenuation_gain(v.attenuation);
        break;
    case Op::Stop:
        v = Voice{};
        break;
    case Op::Fade:
        if (!v.playing && !v.waiting) {
            // Ended by itself before the fade-out came: the held sound may go.
            if (c.stop_at_end) finished_[c.voice].store(c.seq, std::memory_order_release);
            break;
        }
        if (c.stop_at_end && !v.playing) {
            // A sound still waiting for its chain is never heard: it goes at once.
            v = Voice{};
            finished_[c.voice].store(c.seq, std::memory_order_release);
            break;
        }
        v.fade_from = v.attenuation;
        v.fade_to = c.attenuation;
        v.fade_total = c.fade_frames;
        v.fade_done = 0;
        if (c.fade_frames == 0) v.attenuation = c.attenuation;
        if (c.stop_at_end) {
            v.stop_at_end = true;
            v.seq = c.seq; // the end of the fade is reported as the end of this command
        }
        break;
    }
}

void Mixer::apply_queued() {
    uint64_t last = 0;
    {
        std::lock_guard lock(queue_mutex_);
        std::swap(queue_, taken_);
    }
    for (const auto& c : taken_) {
        apply(c);
        last = c.seq;
    }
    taken_.clear();
    if (last) applied_seq_.store(last, std::memory_order_release);
}

void Mixer::mix_voice(Voice& v, int index, float* acc, int frames) {
    const int from = static_cast<int>(std::min<size_t>(v.start_offset, static_cast<size_t>(frames)));
    v.start_offset = 0;
    const int n = frames - from;
    if (n <= 0) return;
    // Where the gain stands at the end of this buffer; it moves there linearly, so no change clicks.
    bool fade_over = false;
    if (v.fade_total > 0) {
        v.fade_done = std::min<uint32_t>(v.fade_total, v.fade_done + static_cast<uint32_t>(n));
        double p = static_cast<double>(v.fade_done) / v.fade_total;
        v.attenuation = v.fade_from + (v.fade_to - v.fade_from) * p;
        if (v.fade_done == v.fade_total) {
            v.attenuation = v.fade_to;
            v.fade_total = 0;
            fade_over = true;
        }
    } else if (v.stop_at_end) {
        fade_over = true;
    }
    const float g0 = v.gain, g1 = attenuation_gain(v.attenuation);
    const float step = (g1 - g0) / static_cast<float>(n);
    v.gain = g1;

    float* a = acc + 2 * from;
    int done = 0;
    if (v.pcm) {
        const int16_t* src = v.pcm->samples.data();
        const size_t total = v.pcm->frames();
        while (done < n && v.playing) {
            if (v.pos >= total) {
                if (v.loop && total > 0) {
                    v.pos = v.loop_from;
                    continue;
                }
                v.playing = false;
                break;
            }
            int run = static_cast<int>(std::min<size_t>(static_cast<size_t>(n - done), total - v.pos));
            add_scaled(a + 2 * done, src + 2 * v.pos, run, g0 + step * static_cast<float>(done + 1), step);
            done += run;
            v.pos += static_cast<size_t>(run);
        }
    } else if (v.stream) {
        int got = v.stream->read(stream_buf_.data(), n);
        add_scaled(a, stream_buf_.data(), got, g0 + step, step);
        done = got;
        if (got < n && v.stream->finished()) v.playing = false;
        if (worker_ && v.stream->wants_data()) worker_->wake();
    }
    if (!v.playing) {
        finished_[index].store(v.seq, std::memory_order_release);
        if (v.chain_to > index && v.chain_to < mixer_voices) {
            Voice& next = voices_[v.chain_to];
            if (next.waiting) {
                next.waiting = false;
                next.playing = true;
                next.start_offset = static_cast<size_t>(from + done);
            }
        }
        v = Voice{};
    } else if (fade_over && v.stop_at_end) {
        finished_[index].store(v.seq, std::memory_order_release);
        v = Voice{};
    }
}

void Mixer::mix(int16_t* out, int frames) {
    apply_queued();
    while (frames > 0) {
        const int n = std::min(frames, max_chunk);
        float* acc = acc_.data();
        std::fill(acc, acc + 2 * n, 0.0f);
        for (int i = 0; i < mixer_voices; ++i)
            if (voices_[i].playing) mix_voice(voices_[i], i, acc, n);
        for (int i = 0; i < 2 * n; ++i) {
            const float x = acc[i] < -32768.0f ? -32768.0f : acc[i] > 32767.0f ? 32767.0f : acc[i];
            out[i] = static_cast<int16_t>(x);
        }
        out += 2 * n;
        frames -= n;
    }
}

} // namespace velmor
