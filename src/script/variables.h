// The numeric and string variable stores.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace velmor {

// Scripts address 0..4095; two spare slots are kept past the end, as the stores always had.
inline constexpr int32_t variable_count = 4096;
inline constexpr int32_t variable_slots = 4098;

struct VariableStore {
    std::vector<int32_t> numbers = std::vector<int32_t>(variable_slots, 0);
    std::vector<std::string> strings = std::vector<std::string>(variable_slots);

    // Clears the local variables 0..border-1.
    void clear_locals(int32_t border);
    // Clears the global variables border..4095.
    void clear_globals(int32_t border);
};

} // namespace velmor
