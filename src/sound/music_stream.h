// Streamed music: a decoder running ahead of the mixer into a ring buffer, looping from its loop
// point, and the worker that keeps the rings of all playing streams filled.
#pragma once

#include "sound/sound_decoder.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

namespace velmor {

// Frames made rather than decoded from a file (the MIDI synthesiser), filled into a stream's ring
// the way a decoder's are.
class FrameSource {
public:
    virtual ~FrameSource() = default;
    virtual int rate() const = 0;
    virtual int channels() const = 0;
    // Up to `frames` frames into `out` (room for frames × channels samples); 0 at the end.
    virtual long render(int16_t* out, long frames) = 0;
};

class MusicStream {
public:
    // Null when the bytes cannot be decoded. `loop_frame` is where a loop restarts, in frames of
    // the file's own rate (0: the start).
    static std::shared_ptr<MusicStream> open(SoundBytes bytes, bool loop, int64_t loop_frame = 0);
    // A made source, played once.
    static std::shared_ptr<MusicStream> open(std::unique_ptr<FrameSource> source);
    // A stream the engine feeds itself (a movie's sound): the worker leaves it alone.
    static std::shared_ptr<MusicStream> open_fed();
    // Feeding side of a fed stream: copies up to `frames` stereo frames at the output rate into
    // the ring and returns how many fitted.
    size_t feed(const int16_t* in, size_t frames);
    // Nothing more will be fed: the stream finishes once the ring is read empty.
    void end_feed() { ended_.store(true, std::memory_order_release); }

    // Decoder side (the worker, or the engine thread when there is no device thread): decodes
    // until the ring is full or the file has ended.
    void fill();
    // Mixer side: up to `frames` stereo frames; fewer when the ring is short.
    int read(int16_t* out, int frames);
    // Mixer side, in place: the decoded stereo frames from `skip` frames past the read position,
    // at most `frames` and contiguous in the ring (fewer at its end or when it runs short). They
    // stay put until `consume` gives them back to the decoder.
    std::span<const int16_t> peek(int skip, int frames) const;
    void consume(int frames);
    // The file has ended (not looping) and everything decoded was read.
    bool finished() const;
    // The same once `frames` more have been consumed.
    bool finished_after(int frames) const;
    bool wants_data() const;

    static constexpr size_t ring_frames = 1 << 15; // about 0.74 s at 44,100 Hz

private:
    MusicStream() = default;
    std::unique_ptr<SoundDecoder> decoder_;
    std::unique_ptr<FrameSource> source_; // instead of a decoder
    std::unique_ptr<Resampler> resampler_;
    bool loop_ = false;
    bool fed_ = false;
    int64_t loop_frame_ = 0;
    std::vector<int16_t> ring_ = std::vector<int16_t>(ring_frames * 2);
    std::vector<int16_t> pending_; // converted frames that did not fit the ring yet
    size_t pending_at_ = 0;
    std::vector<int16_t> chunk_;
    std::atomic<uint64_t> written_{0}, read_{0}; // frames, ever
    std::atomic<bool> ended_{false};
};

// Keeps the streams filled on a thread of its own, woken by the mixer when a ring runs low.
class StreamWorker {
public:
    explicit StreamWorker(bool threaded);
    ~StreamWorker();
    StreamWorker(const StreamWorker&) = delete;
    StreamWorker& operator=(const StreamWorker&) = delete;

    // The worker only watches a stream: it is dropped once the mixer has let go of it.
    void add(const std::shared_ptr<MusicStream>& stream);
    // Fills every stream now (the unthreaded worker does all its work here).
    void fill_all();
    // From the mixer: a ring wants data. Never blocks.
    void wake();
    bool threaded() const { return thread_.joinable(); }

private:
    void run();
    std::mutex mutex_; // guards streams_, held only to copy or change the list
    std::vector<std::weak_ptr<MusicStream>> streams_;
    std::atomic<bool> wanted_{false};
    std::atomic<bool> quit_{false};
    std::thread thread_;
};

} // namespace velmor
