// Most-significant-bit-first reading of a byte stream, shared by the LZSS and SPB decoders.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace velmor {

class BitReader {
public:
    explicit BitReader(std::span<const uint8_t> data) : data_(data) {}

    uint64_t bits_left() const { return static_cast<uint64_t>(data_.size()) * 8 - pos_; }

    // The next n bits (1..16) as an unsigned number. The caller has checked bits_left() >= n.
    uint32_t read(int n) {
        size_t byte = static_cast<size_t>(pos_ >> 3);
        uint32_t w = static_cast<uint32_t>(data_[byte]) << 16;
        if (byte + 1 < data_.size()) w |= static_cast<uint32_t>(data_[byte + 1]) << 8;
        if (byte + 2 < data_.size()) w |= data_[byte + 2];
        w = (w << (pos_ & 7)) & 0xffffff;
        pos_ += static_cast<uint64_t>(n);
        return w >> (24 - n);
    }

private:
    std::span<const uint8_t> data_;
    uint64_t pos_ = 0;
};

} // namespace velmor
