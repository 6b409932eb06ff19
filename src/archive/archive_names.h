// Entry names as the archives compare them: lower-casing, the index hash, separators, base names.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace velmor {

// A-Z lowered in every byte, trail bytes of double-byte characters included: that is how the
// archive tools stored names, so requests must be lowered the same way to match them.
std::string archive_lower_case(std::string_view name);

// The index bucket: sum of byte value x position (the first byte counts nothing), modulo 256.
uint8_t archive_name_hash(std::string_view lowered);

// `/` turned into `\`, the separator archives store.
std::string with_backslashes(std::string_view name);

// The text after the last `\` or `/`; a trail byte that happens to be 0x5C is not a separator.
std::string_view resource_base_name(std::string_view name);

} // namespace velmor
