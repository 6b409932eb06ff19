// Writers of the archive formats and the LZSS encoder (for velmor-pack, the tests and benchmarks).
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velmor {

// Bits written most significant first.
class BitWriter {
public:
    void put(uint32_t value, int n) {
        for (int i = n - 1; i >= 0; --i) {
            if (bits_ % 8 == 0) bytes_.push_back(0);
            if ((value >> i) & 1) bytes_.back() |= static_cast<char>(0x80 >> (bits_ % 8));
            ++bits_;
        }
    }
    const std::string& bytes() const { return bytes_; }

private:
    std::string bytes_;
    size_t bits_ = 0;
};

inline void put_be(std::string& out, uint32_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out += static_cast<char>(v >> (8 * i));
}
inline void put_le32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>(v >> (8 * i));
}

struct VlaFile {
    std::string name;
    std::string data;      // the stored bytes
    uint8_t kind = 0;      // 0 stored, 1 SPB, 2 LZSS
    int64_t unpacked = -1; // -1: the stored size
    int64_t offset = -1;   // -1: where the writer puts the data (relative to the data start);
                           // tests give others to build damaged archives
};

// `prefix` bytes, count, data start, entries, then the data back to back.
inline std::string make_vla(const std::vector<VlaFile>& files, size_t prefix = 0) {
    std::string entries;
    uint32_t at = 0;
    for (const auto& f : files) {
        entries += f.name;
        entries += '\0';
        entries += static_cast<char>(f.kind);
        put_be(entries, f.offset >= 0 ? static_cast<uint32_t>(f.offset) : at, 4);
        put_be(entries, static_cast<uint32_t>(f.data.size()), 4);
        put_be(entries,
               static_cast<uint32_t>(f.unpacked >= 0 ? f.unpacked : static_cast<int64_t>(f.data.size())), 4);
        at += static_cast<uint32_t>(f.data.size());
    }
    std::string out(prefix, '\x7f');
    put_be(out, static_cast<uint32_t>(files.size()), 2);
    put_be(out, static_cast<uint32_t>(6 + entries.size()), 4);
    out += entries;
    for (const auto& f : files) out += f.data;
    return out;
}

struct NamedData {
    std::string name;
    std::string data;
};

// Data start, quoted names with little-endian sizes, 'e', then the data.
inline std::string make_vl2(const std::vector<NamedData>& files) {
    std::string entries;
    for (const auto& f : files) {
        entries += '"' + f.name + '"';
        put_le32(entries, static_cast<uint32_t>(f.data.size()));
    }
    entries += 'e';
    std::string out;
    put_le32(out, static_cast<uint32_t>(4 + entries.size()));
    out += entries;
    for (const auto& f : files) out += f.data;
    return out;
}

// Count, data start, NUL-terminated names with offsets and sizes, then the data.
inline std::string make_simple_archive(const std::vector<NamedData>& files) {
    std::string entries;
    uint32_t at = 0;
    for (const auto& f : files) {
        entries += f.name;
        entries += '\0';
        put_be(entries, at, 4);
        put_be(entries, static_cast<uint32_t>(f.data.size()), 4);
        at += static_cast<uint32_t>(f.data.size());
    }
    std::string out;
    put_be(out, static_cast<uint32_t>(files.size()), 2);
    put_be(out, static_cast<uint32_t>(6 + entries.size()), 4);
    return out + entries + [&] {
        std::string d;
        for (const auto& f : files) d += f.data;
        return d;
    }();
}

// Greedy LZSS encoder. It only copies from window bytes it knows: the spaces every decode starts
// with and what it wrote itself, never the tail a previous decode left behind.
inline std::string lzss_encode(std::string_view input) {
    std::array<uint8_t, 256> window{};
    std::array<bool, 256> known{};
    for (int i = 0; i < 239; ++i) window[i] = 0x20, known[i] = true;
    unsigned r = 239;
    BitWriter bits;
    size_t i = 0;
    while (i < input.size()) {
        size_t best = 0;
        unsigned best_p = 0;
        const size_t limit = std::min<size_t>(17, input.size() - i);
        for (unsigned p = 0; p < 256; ++p) {
            size_t k = 0;
            for (; k < limit; ++k) {
                unsigned q = (p + k) & 0xff;
                size_t j = (q - r) & 0xff; // written by this copy j steps ago?
                uint8_t b;
                if (j < k)
                    b = static_cast<uint8_t>(input[i + j]);
                else if (known[q])
                    b = window[q];
                else
                    break;
                if (b != static_cast<uint8_t>(input[i + k])) break;
            }
            if (k > best) best = k, best_p = p;
        }
        size_t n = 1;
        if (best >= 2) {
            bits.put(0, 1);
            bits.put(best_p, 8);
            bits.put(static_cast<uint32_t>(best - 2), 4);
            n = best;
        } else {
            bits.put(1, 1);
            bits.put(static_cast<uint8_t>(input[i]), 8);
        }
        for (size_t k = 0; k < n; ++k) {
            window[r] = static_cast<uint8_t>(input[i + k]);
            known[r] = true;
            r = (r + 1) & 0xff;
        }
        i += n;
    }
    return bits.bytes();
}

} // namespace velmor
