// Little-endian int32 and NUL-terminated string fields, the building blocks of every save file.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

namespace velmor {

// Appends fields to a growing buffer, so no file is limited by a fixed work area.
struct FieldWriter {
    std::string bytes;

    void int32(int32_t value) {
        auto u = static_cast<uint32_t>(value);
        for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<char>((u >> shift) & 0xff));
    }
    // The bytes, then one NUL. A NUL inside the text would end it early when read back, so the
    // text is written only up to its first NUL.
    void string(std::string_view text) {
        bytes.append(text.substr(0, text.find('\0')));
        bytes.push_back('\0');
    }
};

// Reads fields from a file image. Past the end an int32 reads as 0 and a string as empty: a
// damaged or short file gives zeros and empty strings, never an error.
struct FieldReader {
    std::string_view bytes;
    size_t pos = 0;

    bool at_end() const { return pos >= bytes.size(); }

    int32_t int32() {
        if (pos > bytes.size() || bytes.size() - pos < 4) {
            pos = bytes.size();
            return 0;
        }
        uint32_t u = 0;
        for (int i = 0; i < 4; ++i)
            u |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[pos + i])) << (8 * i);
        pos += 4;
        return static_cast<int32_t>(u);
    }
    // Up to the next NUL (consumed) or the end of the file; at most `limit` bytes are kept, the
    // rest of a longer text is stepped over so the following fields stay in place.
    std::string string(size_t limit = std::string::npos) {
        if (at_end()) return {};
        size_t end = bytes.find('\0', pos);
        if (end == std::string_view::npos) end = bytes.size();
        std::string out(bytes.substr(pos, std::min(end - pos, limit)));
        pos = end < bytes.size() ? end + 1 : end;
        return out;
    }
};

} // namespace velmor
