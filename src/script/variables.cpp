// The numeric and string variable stores.
#include "script/variables.h"

#include <algorithm>

namespace velmor {

void VariableStore::clear_locals(int32_t border) {
    int32_t end = std::clamp(border, 0, variable_count);
    std::fill(numbers.begin(), numbers.begin() + end, 0);
    for (int32_t i = 0; i < end; ++i) strings[i].clear();
}

void VariableStore::clear_globals(int32_t border) {
    int32_t begin = std::clamp(border, 0, variable_count);
    std::fill(numbers.begin() + begin, numbers.begin() + variable_count, 0);
    for (int32_t i = begin; i < variable_count; ++i) strings[i].clear();
}

} // namespace velmor
