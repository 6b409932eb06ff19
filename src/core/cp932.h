// cp932 (Shift-JIS as Windows writes it) <-> UTF-8 conversion, used only at the engine's edges.
#pragma once

#include <string>
#include <string_view>

namespace velmor {

// A byte that starts a two-byte cp932 character; the byte after it belongs to the same character.
inline bool is_lead_byte(unsigned char c) { return (c >= 0x81 && c <= 0x9f) || (c >= 0xe0 && c <= 0xfc); }

// The longest start of `s` of at most `limit` bytes that does not cut a two-byte character.
inline std::string_view whole_characters(std::string_view s, size_t limit) {
    size_t i = 0;
    while (i < s.size()) {
        const size_t n = is_lead_byte(static_cast<unsigned char>(s[i])) && i + 1 < s.size() ? 2 : 1;
        if (i + n > limit) break;
        i += n;
    }
    return s.substr(0, i);
}

// Unconvertible bytes become U+FFFD (to UTF-8) or '?' (to cp932): output is never cut short.
std::string cp932_to_utf8(std::string_view text);
std::string utf8_to_cp932(std::string_view text);
// What a player typed: false when a character has no cp932 form (or the bytes are no UTF-8);
// `unheld` then receives the first such character (UTF-8) and `out` is left alone.
bool utf8_to_cp932_exact(std::string_view text, std::string& out, std::string* unheld = nullptr);

// True when the bytes are well-formed UTF-8 (names on disk are usually UTF-8, but old games
// unpacked by hand may carry raw cp932 names).
bool is_valid_utf8(std::string_view text);

// Lowers ASCII letters only, stepping over the trail byte of every two-byte character, so a
// trail byte such as 0x41 in 0x82 0x41 is left alone.
std::string fold_ascii_case_cp932(std::string_view text);

// Lowers the bytes 'A'..'Z' and nothing else, as label names and archive entry names compare.
std::string lower_ascii(std::string_view text);

// The value of a hexadecimal digit, or -1 for any other byte.
inline int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

} // namespace velmor

// The engine's texts are cp932 while the sources are UTF-8: SJ("...") converts a literal once.
#define SJ(literal)                                                                                        \
    ([]() -> const std::string& {                                                                          \
        static const std::string converted = ::velmor::utf8_to_cp932(literal);                           \
        return converted;                                                                                  \
    }())
