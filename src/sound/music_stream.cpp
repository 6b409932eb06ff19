// Streamed music decoding into single-producer, single-consumer rings.
#include "sound/music_stream.h"

#include <algorithm>
#include <cstring>

namespace velmor {

// Decodes or takes in music ahead of playback and passes it to the mixer through a ring of stereo
// frames. One side writes samples and then advances written_, the other reads them and then
// advances read_; both counters only grow, and their difference is the number of frames waiting. A
// stream gets its frames from a decoder, from a made source or from the engine's own feed. The
// worker holds weak references and tops up its streams when woken, so a stream lives only as long
// as somebody else holds it.
std::shared_ptr<MusicStream> MusicStream::open(SoundBytes bytes, bool loop, int64_t loop_frame) {
    auto dec = SoundDecoder::open(std::move(bytes));
    if (!dec) return nullptr;
    std::shared_ptr<MusicStream> s(new MusicStream());
    s->resampler_ = std::make_unique<Resampler>(dec->rate(), dec->channels());
    s->chunk_.resize(static_cast<size_t>(4096) * dec->channels());
    s->decoder_ = std::move(dec);
    s->loop_ = loop;
    s->loop_frame_ = std::max<int64_t>(0, loop_frame);
    s->pending_.reserve(static_cast<size_t>(8192) * 2 * 8);
    return s;
}

// loop_ stays false here, and fill() rewinds only a decoder, so a made source ends at its first
// empty render.
std::shared_ptr<MusicStream> MusicStream::open(std::unique_ptr<FrameSource> source) {
    if (!source) return nullptr;
    std::shared_ptr<MusicStream> s(new MusicStream());
    s->resampler_ = std::make_unique<Resampler>(source->rate(), source->channels());
    s->chunk_.resize(static_cast<size_t>(4096) * source->channels());
    s->source_ = std::move(source);
    s->pending_.reserve(static_cast<size_t>(8192) * 2 * 8);
    return s;
}

// Neither resampler nor chunk buffer is made, because fill() returns at once for a fed stream and
// feed() takes frames already in the output format.
std::shared_ptr<MusicStream> MusicStream::open_fed() {
    std::shared_ptr<MusicStream> s(new MusicStream());
    s->fed_ = true;
    return s;
}

// Only the feeding side changes written_, so a relaxed load is enough for it; the acquire on read_
// makes sure the reader has finished with the slots about to be overwritten. With 32,000 frames
// waiting there is room for 768, so feeding 1,000 returns 768 and the caller must offer the rest
// again.
size_t MusicStream::feed(const int16_t* in, size_t frames) {
    const uint64_t w = written_.load(std::memory_order_relaxed);
    const uint64_t r = read_.load(std::memory_order_acquire);
    const size_t n = std::min(frames, ring_frames - static_cast<size_t>(w - r));
    for (size_t i = 0; i < n; ++i) {
        // Frame counts become sample positions by doubling: frame 32,770 lands in slot 2, samples
        // 4 and 5.
        const size_t at = static_cast<size_t>((w + i) % ring_frames) * 2;
        ring_[at] = in[2 * i];
        ring_[at + 1] = in[2 * i + 1];
    }
    // The release store comes after the copy, so a reader that sees the new count also sees the
    // samples.
    written_.store(w + n, std::memory_order_release);
    return n;
}

// Asks for more once fewer than 16,384 frames wait, half the ring, which leaves the worker time to
// decode before it runs dry.
bool MusicStream::wants_data() const {
    return !fed_ && !ended_.load(std::memory_order_acquire) &&
           written_.load(std::memory_order_relaxed) - read_.load(std::memory_order_relaxed) < ring_frames / 2;
}

// Each pass first empties pending_ into the ring and only then decodes again, so pending_ never
// holds more than one converted chunk. Only one thread may run this for a stream at a time.
void MusicStream::fill() {
    if (fed_) return; // its producer is the engine
    for (;;) {
        // Move what was converted into the free part of the ring.
        uint64_t w = written_.load(std::memory_order_relaxed);
        uint64_t r = read_.load(std::memory_order_acquire);
        size_t space = ring_frames - static_cast<size_t>(w - r);
        size_t have = (pending_.size() - pending_at_) / 2;
        size_t n = std::min(space, have);
        // At most two runs: up to the end of the ring, then from its start.
        const size_t at = static_cast<size_t>(w % ring_frames);
        const size_t first = std::min(n, ring_frames - at);
        std::memcpy(ring_.data() + 2 * at, pending_.data() + pending_at_, first * 2 * sizeof(int16_t));
        std::memcpy(ring_.data(), pending_.data() + pending_at_ + 2 * first,
                    (n - first) * 2 * sizeof(int16_t));
        pending_at_ += n * 2;
        written_.store(w + n, std::memory_order_release);
        if (pending_at_ < pending_.size()) return; // the ring is full
        pending_.clear();
        pending_at_ = 0;
        // Checked after the flush, so converted frames left from an earlier call still reach the
        // ring.
        if (ended_.load(std::memory_order_relaxed) || (!decoder_ && !source_)) return;
        // Frames already in the output format are decoded straight into the ring's free part.
        int16_t* into = chunk_.data();
        long want = 4096;
        const bool direct = resampler_->passthrough();
        if (direct) {
            w = written_.load(std::memory_order_relaxed);
            r = read_.load(std::memory_order_acquire);
            space = ring_frames - static_cast<size_t>(w - r);
            if (space == 0) return;
            const size_t end = static_cast<size_t>(w % ring_frames);
            // The decoder needs one unbroken run, so the request also stops at the ring's end.
            // With 40,000 written and 10,000 read, the write slot is 7,232 and 2,768 frames are
            // free, so 2,768 are asked for.
            want = static_cast<long>(std::min({space, ring_frames - end, size_t{4096}}));
            into = ring_.data() + 2 * end;
        }
        // Direct frames already lie in the ring and only need publishing; others go through
        // pending_ and are moved on the next pass.
        auto take = [&](long got) {
            if (direct)
                written_.store(w + static_cast<uint64_t>(got), std::memory_order_release);
            else
                resampler_->convert(chunk_.data(), got, pending_);
        };
        long got = decoder_ ? decoder_->read(into, want) : source_->render(into, want);
        if (got > 0) {
            take(got);
            continue;
        }
        // The end (or damage): a looping stream starts again at its loop point; the join keeps
        // the resampler's place, so no sample is repeated and none is left out.
        if (got == 0 && loop_ && decoder_ && decoder_->seek(loop_frame_)) {
            long again = decoder_->read(into, want);
            if (again > 0) {
                take(again);
                continue;
            }
        }
        decoder_.reset();
        source_.reset();
        // Set last, when pending_ is empty and written_ is final, so whoever sees the flag also
        // sees the full count.
        ended_.store(true, std::memory_order_release);
        return;
    }
}

int MusicStream::read(int16_t* out, int frames) {
    uint64_t r = read_.load(std::memory_order_relaxed);
    uint64_t w = written_.load(std::memory_order_acquire);
    int n = static_cast<int>(std::min<uint64_t>(w - r, static_cast<uint64_t>(frames)));
    // At most two runs: up to the end of the ring, then from its start.
    const size_t at = static_cast<size_t>(r % ring_frames);
    const size_t first = std::min(static_cast<size_t>(n), ring_frames - at);
    std::memcpy(out, ring_.data() + 2 * at, first * 2 * sizeof(int16_t));
    std::memcpy(out + 2 * first, ring_.data(), (static_cast<size_t>(n) - first) * 2 * sizeof(int16_t));
    // Released only after the copy, since this hands the slots back to the writer.
    read_.store(r + n, std::memory_order_release);
    return n;
}

// The span counts samples, two per frame. With the read position at slot 32,760 and 20 frames
// waiting, peek(0, 20) gives 8 frames; peek(8, 12) then gives the other 12 from the ring's start.
std::span<const int16_t> MusicStream::peek(int skip, int frames) const {
    const uint64_t r = read_.load(std::memory_order_relaxed) + static_cast<uint64_t>(skip);
    const uint64_t w = written_.load(std::memory_order_acquire);
    if (w <= r || frames <= 0) return {};
    const size_t at = static_cast<size_t>(r % ring_frames);
    const size_t n = std::min({static_cast<size_t>(w - r), static_cast<size_t>(frames), ring_frames - at});
    return {ring_.data() + 2 * at, 2 * n};
}

// `frames` must not exceed what is waiting: the counters are unsigned, and a read_ beyond written_
// would make the difference huge.
void MusicStream::consume(int frames) {
    read_.store(read_.load(std::memory_order_relaxed) + static_cast<uint64_t>(frames),
                std::memory_order_release);
}

bool MusicStream::finished() const {
    return finished_after(0);
}

// The flag is loaded before written_, so the count compared is the final one. The match is exact:
// with 50,000 written and 49,500 read, 500 gives true and 501 false.
bool MusicStream::finished_after(int frames) const {
    return ended_.load(std::memory_order_acquire) &&
           read_.load(std::memory_order_relaxed) + static_cast<uint64_t>(frames) ==
               written_.load(std::memory_order_acquire);
}

// thread_ is the last member declared, so the mutex, list and flags exist before run() starts.
StreamWorker::StreamWorker(bool threaded) {
    if (threaded) thread_ = std::thread([this] { run(); });
}

StreamWorker::~StreamWorker() {
    // quit_ must be set before the wake, or the thread could go back to sleep and the join would
    // never return.
    quit_.store(true);
    wake();
    if (thread_.joinable()) thread_.join();
}

// The stream is filled before it enters the list, so the worker cannot be writing the same ring
// meanwhile.
void StreamWorker::add(const std::shared_ptr<MusicStream>& stream) {
    stream->fill(); // the first part is there before the mixer asks for it
    std::lock_guard lock(mutex_);
    streams_.push_back(stream);
}

void StreamWorker::fill_all() {
    // Decoding runs outside the lock, so the engine never waits for it when it adds a stream.
    std::vector<std::shared_ptr<MusicStream>> live;
    {
        std::lock_guard lock(mutex_);
        std::erase_if(streams_, [](const auto& w) { return w.expired(); });
        // The shared pointers keep each stream alive through its fill, even if the mixer lets go
        // of it midway.
        for (auto& w : streams_)
            if (auto s = w.lock()) live.push_back(std::move(s));
    }
    for (auto& s : live) s->fill();
}

void StreamWorker::wake() {
    wanted_.store(true, std::memory_order_release);
    wanted_.notify_one();
}

void StreamWorker::run() {
    while (!quit_.load()) {
        wanted_.wait(false, std::memory_order_acquire);
        // Cleared before filling, so a wake that arrives during fill_all() causes another pass
        // instead of being lost.
        wanted_.store(false, std::memory_order_release);
        if (quit_.load()) break;
        fill_all();
    }
}

} // namespace velmor
