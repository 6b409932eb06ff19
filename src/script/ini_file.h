// Reading one value from the text of an INI file, with the rules of the Windows profile reader.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velmor {

// What the profile reader's 256-byte buffer holds: at most 255 bytes of a value.
inline constexpr size_t max_ini_value_bytes = 255;

// The value of `key` in the first `[section]` of `text` (both names without regard to ASCII
// case), without the blanks around it and without one pair of enclosing quotes; the empty
// string when there is none. Lines starting with ';' are comments. Values are cut to
// max_ini_value_bytes, never inside a two-byte character.
std::string ini_value(std::string_view text, std::string_view section, std::string_view key);

// Cuts `text` to at most `max_bytes`, stepping back rather than splitting a two-byte character.
void cut_cp932(std::string& text, size_t max_bytes);

} // namespace velmor
