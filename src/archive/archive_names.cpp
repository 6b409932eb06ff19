// Name rules of the archive formats.
#include "archive/archive_names.h"

#include "core/cp932.h"

namespace velmor {

// Brings entry names into the form archives compare, byte by byte except in resource_base_name,
// which has to step over whole characters.
std::string archive_lower_case(std::string_view name) {
    std::string out(name);
    for (auto& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return out;
}

uint8_t archive_name_hash(std::string_view lowered) {
    uint32_t sum = 0;
    // "abc" gives 97*0 + 98*1 + 99*2 = 296, stored as 40.
    for (size_t i = 0; i < lowered.size(); ++i)
        sum += static_cast<uint32_t>(static_cast<unsigned char>(lowered[i]) * i);
    return static_cast<uint8_t>(sum);
}

std::string with_backslashes(std::string_view name) {
    std::string out(name);
    // Safe bytewise: 0x2F is never a cp932 trail byte.
    for (auto& c : out)
        if (c == '/') c = '\\';
    return out;
}

std::string_view resource_base_name(std::string_view name) {
    size_t start = 0;
    for (size_t i = 0; i < name.size(); ++i) {
        auto c = static_cast<unsigned char>(name[i]);
        if (is_lead_byte(c) && i + 1 < name.size())
            ++i;
        else if (c == '\\' || c == '/')
            start = i + 1;
    }
    // A name ending in a separator yields an empty view.
    return name.substr(start);
}

} // namespace velmor
