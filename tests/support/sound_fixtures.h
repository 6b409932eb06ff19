// Sound fixtures made by the tests: sine wave files in several encodings, MIDI files, and
// measurements of the mixed output a run wrote with --audio-out.
#pragma once

#include "sound/sound_decoder.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>
#include <sndfile.h>
#include <string>
#include <vector>

namespace velmor::test {

struct Sine {
    double freq = 440.0;
    int frames = 44100;
    int rate = 44100;
    int channels = 2;
    double amplitude = 0.5;  // of full scale
    int64_t phase_frame = 0; // the first frame's place on the wave (to continue a sine)
};

// Frame i of the sine as a 16-bit sample.
inline int16_t sine_sample(const Sine& s, int64_t i) {
    double t = static_cast<double>(i + s.phase_frame) / s.rate;
    return static_cast<int16_t>(
        std::lround(32767.0 * s.amplitude * std::sin(2 * std::numbers::pi * s.freq * t)));
}

inline std::vector<int16_t> sine_samples(const Sine& s) {
    std::vector<int16_t> out;
    for (int i = 0; i < s.frames; ++i)
        for (int c = 0; c < s.channels; ++c) out.push_back(sine_sample(s, i));
    return out;
}

inline void put16(std::string& out, uint32_t v) {
    out += static_cast<char>(v & 0xff);
    out += static_cast<char>((v >> 8) & 0xff);
}
inline void put32(std::string& out, uint32_t v) {
    put16(out, v & 0xffff);
    put16(out, v >> 16);
}

// A PCM wave file; `bits` 8 or 16; `extra_chunk` is placed between "fmt " and "data".
inline std::string sine_wav(const Sine& s, int bits = 16, const std::string& extra_chunk = "") {
    std::string data;
    for (int16_t v : sine_samples(s)) {
        if (bits == 8)
            data += static_cast<char>((v >> 8) + 128);
        else
            put16(data, static_cast<uint16_t>(v));
    }
    std::string out = "RIFF";
    put32(out, static_cast<uint32_t>(36 + extra_chunk.size() + data.size()));
    out += "WAVEfmt ";
    put32(out, 16);
    put16(out, 1);
    put16(out, static_cast<uint32_t>(s.channels));
    put32(out, static_cast<uint32_t>(s.rate));
    put32(out, static_cast<uint32_t>(s.rate * s.channels * bits / 8));
    put16(out, static_cast<uint32_t>(s.channels * bits / 8));
    put16(out, static_cast<uint32_t>(bits));
    out += extra_chunk;
    out += "data";
    put32(out, static_cast<uint32_t>(data.size()));
    return out + data;
}

// The sine encoded by libsndfile in `format` (SF_FORMAT_OGG | SF_FORMAT_VORBIS, MPEG layer III,
// WAV with IMA ADPCM); empty when this libsndfile cannot write it.
inline std::string sine_encoded(const Sine& s, int format, const std::filesystem::path& scratch) {
    SF_INFO info{};
    info.samplerate = s.rate;
    info.channels = s.channels;
    info.format = format;
    SNDFILE* f = sf_open(scratch.c_str(), SFM_WRITE, &info);
    if (!f) return {};
    // Written as floats: this libsndfile's MPEG encoder scales 16-bit input wrongly.
    std::vector<float> samples;
    for (int16_t v : sine_samples(s)) samples.push_back(static_cast<float>(v) / 32768.0f);
    sf_writef_float(f, samples.data(), s.frames);
    sf_close(f);
    std::ifstream in(scratch, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A one-track MIDI file (1 tick = 1 ms): `program` holds `note` from 0 for `note_ms`, and the
// track ends at `end_ms`.
struct MidiNote {
    int program = 19; // church organ: it sounds for as long as the key is held
    int note = 69;    // A4, 440 Hz
    int note_ms = 1000;
    int end_ms = 1000;
};

inline std::string midi_file(const MidiNote& m) {
    auto delta = [](std::string& out, uint32_t v) {
        std::string bytes(1, static_cast<char>(v & 0x7f));
        while (v >>= 7) bytes.insert(bytes.begin(), static_cast<char>(0x80 | (v & 0x7f)));
        out += bytes;
    };
    std::string track;
    delta(track, 0);
    track += std::string("\xff\x51\x03\x07\xa1\x20", 6); // 500,000 µs a quarter
    delta(track, 0);
    track += {'\xc0', static_cast<char>(m.program)};
    delta(track, 0);
    track += {'\x90', static_cast<char>(m.note), '\x64'};
    delta(track, static_cast<uint32_t>(m.note_ms));
    track += {'\x80', static_cast<char>(m.note), '\x40'};
    delta(track, static_cast<uint32_t>(std::max(0, m.end_ms - m.note_ms)));
    track += std::string("\xff\x2f\x00", 3);
    auto be32 = [](std::string& out, uint32_t v) {
        for (int i = 3; i >= 0; --i) out += static_cast<char>((v >> (8 * i)) & 0xff);
    };
    std::string out = "MThd";
    be32(out, 6);
    out += std::string("\x00\x00\x00\x01\x01\xf4", 6); // format 0, one track, 500 ticks a quarter
    out += "MTrk";
    be32(out, static_cast<uint32_t>(track.size()));
    return out + track;
}

// What a run wrote with --audio-out: stereo frames at 44,100 Hz.
struct Recording {
    std::vector<int16_t> samples;
    size_t frames() const { return samples.size() / 2; }
    int16_t left(size_t frame) const { return samples[2 * frame]; }
    static size_t at_ms(double ms) { return static_cast<size_t>(ms * 44.1); }
    // Root mean square of the left channel over [from, to) ms, as a fraction of full scale.
    double rms(double from_ms, double to_ms) const {
        size_t a = at_ms(from_ms), b = std::min(at_ms(to_ms), frames());
        if (a >= b) return 0.0;
        double sum = 0;
        for (size_t i = a; i < b; ++i) sum += static_cast<double>(left(i)) * left(i);
        return std::sqrt(sum / static_cast<double>(b - a)) / 32767.0;
    }
    // Amplitude of one frequency over [from, to) ms (Goertzel), as a fraction of full scale.
    double tone(double freq, double from_ms, double to_ms) const {
        size_t a = at_ms(from_ms), b = std::min(at_ms(to_ms), frames());
        if (a >= b) return 0.0;
        double w = 2 * std::numbers::pi * freq / 44100.0, re = 0, im = 0;
        for (size_t i = a; i < b; ++i) {
            re += left(i) * std::cos(w * static_cast<double>(i));
            im += left(i) * std::sin(w * static_cast<double>(i));
        }
        return 2 * std::hypot(re, im) / static_cast<double>(b - a) / 32767.0;
    }
    // The first frame whose magnitude exceeds `threshold` of full scale; npos when none.
    size_t onset(double threshold = 0.01) const {
        for (size_t i = 0; i < frames(); ++i)
            if (std::abs(left(i)) > threshold * 32767.0) return i;
        return std::string::npos;
    }
};

inline bool read_recording(const std::filesystem::path& path, Recording& out) {
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    auto layout = read_wav_layout(bytes);
    if (!layout || layout->rate != 44100 || layout->channels != 2 || layout->bits != 16) return false;
    out.samples.resize(layout->data_size / 2);
    for (size_t i = 0; i < out.samples.size(); ++i)
        out.samples[i] = static_cast<int16_t>(bytes[layout->data_offset + 2 * i] |
                                              (bytes[layout->data_offset + 2 * i + 1] << 8));
    return true;
}

} // namespace velmor::test
