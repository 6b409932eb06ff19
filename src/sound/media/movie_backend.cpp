// FFmpeg demuxing and decoding of movies, the reader over archive entries, the conversions.
#include "sound/media_module.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace velmor {
namespace {

// Demuxes and decodes a movie with FFmpeg into 24-bit BGR pictures with millisecond times and
// stereo 16-bit sound. The opening function takes a path, or fills an entry reader that FFmpeg
// calls back for its bytes. Each call for the next picture feeds packets until the video decoder
// yields one, appending the sound met on the way. Both decoders share one packet and one frame, so
// each is released before its next use. Rewinding seeks to the start, empties the decoders and
// restarts the clock.
std::string describe(int err) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(err, text, sizeof text);
    return text;
}

// The reader over an archive entry: bytes held in memory, or a window of an archive file.
struct EntryInput {
    // When set, reads come from this memory, and `file` and `start` play no part.
    std::shared_ptr<const std::vector<uint8_t>> bytes;
    FilePtr file;
    int64_t start = 0, size = 0;
    // Relative to the entry, not the archive; read and seek keep it within 0..size.
    int64_t pos = 0;

    static int read(void* opaque, uint8_t* buf, int want) {
        auto* m = static_cast<EntryInput*>(opaque);
        // Clipped at the entry's end, so a neighbour's bytes never leak in: with size 100 and pos
        // 90, a request for 65536 gives 10, and the next one gives AVERROR_EOF.
        const int64_t n = std::min<int64_t>(want, m->size - m->pos);
        if (n <= 0) return AVERROR_EOF;
        if (m->bytes) {
            std::memcpy(buf, m->bytes->data() + m->pos, static_cast<size_t>(n));
            m->pos += n;
            return static_cast<int>(n);
        }
        // seek() moves only `pos`, so the file is positioned before each read: start 1000 and pos
        // 24 read from byte 1024.
        if (::fseeko(m->file.get(), static_cast<off_t>(m->start + m->pos), SEEK_SET) != 0)
            return AVERROR(EIO);
        const size_t got = std::fread(buf, 1, static_cast<size_t>(n), m->file.get());
        if (got == 0) return AVERROR_EOF; // a truncated archive ends the entry early
        m->pos += static_cast<int64_t>(got);
        return static_cast<int>(got);
    }
    static int64_t seek(void* opaque, int64_t offset, int whence) {
        auto* m = static_cast<EntryInput*>(opaque);
        const int64_t total = m->size;
        // A question about the size, not a move: `pos` must stay as it is.
        if (whence & AVSEEK_SIZE) return total;
        int64_t to = offset;
        // AVSEEK_FORCE is a flag that may come with the mode and would match no case if left in.
        switch (whence & ~AVSEEK_FORCE) {
        case SEEK_SET:
            break;
        case SEEK_CUR:
            to = m->pos + offset;
            break;
        case SEEK_END:
            to = total + offset;
            break;
        default:
            return AVERROR(EINVAL);
        }
        // The end itself is allowed, and the next read there reports the end. A refused seek
        // leaves `pos` unchanged.
        if (to < 0 || to > total) return AVERROR(EINVAL);
        m->pos = to;
        return to;
    }
};

// The longest a picture may stay before the next; a later time stamp is taken as damage.
constexpr int64_t max_frame_gap_ms = 10000;
// The step that replaces a time stamp taken as damage: 25 pictures a second.
constexpr int64_t default_frame_ms = 40;

class FfmpegMovie final : public MediaMovie {
public:
    AVFormatContext* format = nullptr;
    AVIOContext* io = nullptr;
    // FFmpeg keeps this member's address for the callbacks, so the movie must not move in memory
    // while `io` lives.
    EntryInput entry;
    AVCodecContext* video = nullptr;
    AVCodecContext* sound = nullptr;
    int video_index = -1, sound_index = -1;
    SwsContext* scaler = nullptr;
    SwrContext* resampler = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    int out_width = 0, out_height = 0;
    // No packets are left, but the decoders may still hold pictures and sound; `video_ended` is
    // what makes next() return false at once.
    bool demux_ended = false;
    bool video_ended = false;
    // Milliseconds of the last picture; -1 before the first, so a first picture without a time
    // stamp gets 0.
    int64_t last_time = -1;

    // Also cleans up after a half-finished open: the members start null and these calls accept
    // null.
    ~FfmpegMovie() override {
        sws_freeContext(scaler);
        swr_free(&resampler);
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&video);
        avcodec_free_context(&sound);
        avformat_close_input(&format);
        // Closing the format leaves custom I/O alone, so it is freed here, afterwards. The buffer
        // is taken from `io` because FFmpeg may have replaced the one first given.
        if (io) {
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
    }

    AVCodecContext* open_codec(int index, std::string& error) {
        const AVCodecParameters* par = format->streams[index]->codecpar;
        const AVCodec* codec = avcodec_find_decoder(par->codec_id);
        if (!codec) {
            error = "no decoder for the stream";
            return nullptr;
        }
        AVCodecContext* c = avcodec_alloc_context3(codec);
        if (!c) return nullptr;
        int err = avcodec_parameters_to_context(c, par);
        if (err >= 0) {
            c->thread_count = 0; // FFmpeg picks
            err = avcodec_open2(c, codec, nullptr);
        }
        if (err < 0) {
            error = describe(err);
            // This also nulls `c`, so the return below reports the failure.
            avcodec_free_context(&c);
        }
        return c;
    }

    bool open(const char* url, std::string& error) {
        // Damage is answered by our own messages; FFmpeg's notes about it would only be noise.
        av_log_set_level(AV_LOG_FATAL);
        // A damaged file may claim any size, and the demuxers allocate what it claims: no single
        // block above 192 MiB (an 8K frame of four bytes a pixel is 133 MB).
        av_max_alloc(size_t{192} << 20);
        // On failure FFmpeg frees `format` and nulls it, even one allocated by open_entry(), so
        // the destructor does not free it twice.
        int err = avformat_open_input(&format, url, nullptr, nullptr);
        if (err < 0) {
            error = describe(err);
            return false;
        }
        if ((err = avformat_find_stream_info(format, nullptr)) < 0) {
            error = describe(err);
            return false;
        }
        video_index = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        if (video_index < 0) {
            error = describe(video_index);
            return false;
        }
        if (!(video = open_codec(video_index, error))) return false;
        if (video->width <= 0 || video->height <= 0) {
            error = "the video has no size";
            return false;
        }
        // Passing the video's index prefers sound that belongs to the same programme.
        sound_index = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, video_index, nullptr, 0);
        if (sound_index >= 0) {
            std::string ignored;
            sound = open_codec(sound_index, ignored); // a movie whose sound fails still plays
            if (!sound) sound_index = -1;
        }
        for (unsigned i = 0; i < format->nb_streams; ++i)
            if (static_cast<int>(i) != video_index && static_cast<int>(i) != sound_index)
                format->streams[i]->discard = AVDISCARD_ALL;
        packet = av_packet_alloc();
        frame = av_frame_alloc();
        out_width = video->width;
        out_height = video->height;
        return packet && frame;
    }

    // Appends the frame as interleaved stereo at output_rate. The resampler is built from the
    // first decoded frame, whose actual format is known only then.
    void take_sound(std::vector<int16_t>& out) {
        if (!resampler) {
            AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
            if (swr_alloc_set_opts2(&resampler, &stereo, AV_SAMPLE_FMT_S16, output_rate, &frame->ch_layout,
                                    static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0,
                                    nullptr) < 0 ||
                swr_init(resampler) < 0) {
                swr_free(&resampler);
                sound_index = -1; // give up the sound, keep the picture
                return;
            }
        }
        // An upper bound per channel, including samples held back earlier. With room 1100 and 1024
        // converted, `out` grows by 2200 values and is then cut to 2048 new ones; a failed
        // conversion leaves none.
        const int room = swr_get_out_samples(resampler, frame->nb_samples);
        if (room <= 0) return;
        const size_t at = out.size();
        out.resize(at + static_cast<size_t>(room) * 2);
        uint8_t* dst = reinterpret_cast<uint8_t*>(out.data() + at);
        const int got = swr_convert(resampler, &dst, room, const_cast<const uint8_t**>(frame->extended_data),
                                    frame->nb_samples);
        out.resize(at + static_cast<size_t>(std::max(got, 0)) * 2);
    }

    void convert_picture(MovieFrame& f) {
        // Reused while sizes and format stay the same and rebuilt when they change, which is how a
        // new output size takes effect.
        scaler = sws_getCachedContext(scaler, frame->width, frame->height,
                                      static_cast<AVPixelFormat>(frame->format), out_width, out_height,
                                      AV_PIX_FMT_BGR24, SWS_BILINEAR, nullptr, nullptr, nullptr);
        f.width = out_width;
        f.height = out_height;
        // Rows are rounded up to a multiple of 4 bytes: width 5 needs 15 and gets 16.
        f.stride = (out_width * 3 + 3) & ~3;
        f.pixels.resize(static_cast<size_t>(f.stride) * out_height);
        if (!scaler) {
            // Without a scaler the picture is black, but it still carries its time.
            std::fill(f.pixels.begin(), f.pixels.end(), 0);
        } else {
            uint8_t* dst[4] = {f.pixels.data(), nullptr, nullptr, nullptr};
            int dst_stride[4] = {f.stride, 0, 0, 0};
            sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, dst, dst_stride);
        }
        const AVStream* s = format->streams[video_index];
        int64_t pts = frame->best_effort_timestamp;
        int64_t ms = last_time + 1;
        if (pts != AV_NOPTS_VALUE) {
            // Times count from the stream's own start: with a time base of 1/90000, start 900 and
            // pts 4500 give 40 ms.
            const int64_t start = s->start_time != AV_NOPTS_VALUE ? s->start_time : 0;
            ms = av_rescale_q(pts - start, s->time_base, AVRational{1, 1000});
        }
        // Times never go back, and a damaged time stamp cannot hold the movie still for long.
        const int64_t from = std::max<int64_t>(last_time, 0);
        // After a picture at 2000 ms, a stamp of 15000 exceeds 12000 and becomes 2040; a first
        // picture stamped beyond 10000 becomes 0. The next line raises a stamp of 1960 to 2000.
        if (ms > from + max_frame_gap_ms) ms = last_time < 0 ? 0 : from + default_frame_ms;
        f.time_ms = std::max<int64_t>(ms, from);
        last_time = f.time_ms;
    }

    // Decoded sound of the packets read so far goes to `out`.
    void drain_sound(std::vector<int16_t>& out) {
        while (sound && avcodec_receive_frame(sound, frame) >= 0) {
            // Once take_sound() has given up, the decoder is still emptied but its frames are
            // dropped.
            if (sound_index >= 0) take_sound(out);
            av_frame_unref(frame);
        }
    }

    // The decoder is asked before any packet is read, since one packet may yield several pictures
    // or none. `audio` is appended to, and may gain samples even when the result is false.
    bool next(MovieFrame& f, std::vector<int16_t>& audio) override {
        for (;;) {
            int got = video_ended ? AVERROR_EOF : avcodec_receive_frame(video, frame);
            if (got >= 0) {
                convert_picture(f);
                av_frame_unref(frame);
                return true;
            }
            // Only EAGAIN asks for another packet; other errors end the movie until rewind().
            if (got == AVERROR_EOF || (got != AVERROR(EAGAIN))) {
                video_ended = true;
                return false;
            }
            if (demux_ended) {
                video_ended = true;
                return false;
            }
            int err = av_read_frame(format, packet);
            if (err < 0) {
                // The end, or damage past which nothing reads: what the decoders hold comes out.
                demux_ended = true;
                // A null packet starts draining: the pictures still held come out one per call,
                // then AVERROR_EOF.
                avcodec_send_packet(video, nullptr);
                if (sound) {
                    avcodec_send_packet(sound, nullptr);
                    drain_sound(audio);
                }
                continue;
            }
            if (packet->stream_index == video_index) {
                // A damaged packet is skipped; the decoder goes on with the next one.
                avcodec_send_packet(video, packet);
            } else if (packet->stream_index == sound_index && sound) {
                if (avcodec_send_packet(sound, packet) >= 0) drain_sound(audio);
            }
            av_packet_unref(packet);
        }
    }

    bool rewind() override {
        if (av_seek_frame(format, video_index, 0, AVSEEK_FLAG_BACKWARD) < 0 &&
            avformat_seek_file(format, -1, INT64_MIN, 0, 0, 0) < 0)
            return false;
        // Drops what was decoded ahead at the old position and ends draining; without it a
        // finished decoder would go on reporting the end.
        avcodec_flush_buffers(video);
        if (sound) avcodec_flush_buffers(sound);
        demux_ended = video_ended = false;
        last_time = -1;
        return true;
    }

    int width() const override { return video->width; }
    int height() const override { return video->height; }
    bool has_audio() const override { return sound_index >= 0; }
    // Applies from the next converted picture; width() and height() keep reporting the decoder's
    // size.
    void set_output_size(int width, int height) override {
        out_width = std::max(1, width);
        out_height = std::max(1, height);
    }

    // Reads through our own I/O callbacks: the entry is never copied to disk.
    bool open_entry(std::string& error) {
        constexpr int buffer_size = 1 << 16;
        auto* buffer = static_cast<uint8_t*>(av_malloc(buffer_size));
        if (!buffer) return false;
        io =
            avio_alloc_context(buffer, buffer_size, 0, &entry, &EntryInput::read, nullptr, &EntryInput::seek);
        // Until the context exists the buffer is still ours to free; from then on the destructor
        // frees it through `io`.
        if (!io) {
            av_free(buffer);
            return false;
        }
        format = avformat_alloc_context();
        if (!format) return false;
        // Must be set before opening, as the null url gives FFmpeg nothing else to read from.
        format->pb = io;
        format->flags |= AVFMT_FLAG_CUSTOM_IO;
        return open(nullptr, error);
    }
};

} // namespace

std::unique_ptr<MediaMovie> open_ffmpeg_movie(MovieInput input, std::string& error) {
    auto movie = std::make_unique<FfmpegMovie>();
    bool opened;
    // The entry is filled before open_entry(), because opening already reads through it. Input
    // with neither bytes nor a file is opened by its path.
    if (input.bytes || input.file) {
        movie->entry.bytes = std::move(input.bytes);
        movie->entry.file = std::move(input.file);
        movie->entry.start = static_cast<int64_t>(input.start);
        movie->entry.size = static_cast<int64_t>(input.size);
        opened = movie->open_entry(error);
    } else {
        opened = movie->open(input.path.c_str(), error);
    }
    if (!opened) return nullptr;
    return movie;
}

} // namespace velmor
