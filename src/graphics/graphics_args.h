// Arguments the graphics commands share: colours held in strings and bare words.
#pragma once

#include <cstdint>
#include <string_view>

namespace velmor {

struct Engine;

// `#rrggbb` held in a string: 0xRRGGBB, or the colour reader's error.
uint32_t color_of_text(Engine& engine, std::string_view text);
// A bare word at the cursor (not a string), consumed when it matches (lower-case `word`).
bool take_bare_word(Engine& engine, std::string_view word);

} // namespace velmor
