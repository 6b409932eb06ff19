// The numeric and string variable stores, the value limits, the array table and the aliases.
#include "script/variables.h"

#include "core/engine.h"
#include "script/readers.h"

#include <algorithm>

namespace velmor {

// Clears, finds and clamps what VariableStore holds. The index maps store positions in the
// vectors, so entries must not be removed or reordered alone; reset_definitions empties both sides
// together. set_limits keeps `limited` in step with the upper limits, and apply_limits visits only
// the variables listed there.
void VariableStore::clear_locals(int32_t border) {
    // A negative border clears nothing and one above 4096 clears all addressable variables; the
    // spare slots are left alone.
    int32_t end = std::clamp(border, 0, variable_count);
    std::fill(numbers.begin(), numbers.begin() + end, 0);
    for (int32_t i = 0; i < end; ++i) strings[i].clear();
}

void VariableStore::clear_globals(int32_t border) {
    int32_t begin = std::clamp(border, 0, variable_count);
    std::fill(numbers.begin() + begin, numbers.begin() + variable_count, 0);
    for (int32_t i = begin; i < variable_count; ++i) strings[i].clear();
}

void VariableStore::reset_definitions() {
    std::fill(lower_limits.begin(), lower_limits.end(), -1);
    std::fill(upper_limits.begin(), upper_limits.end(), -1);
    // Has to go with the limits: a variable still listed would be clamped to -1 by the reset
    // bounds.
    limited.clear();
    arrays.clear();
    array_index.clear();
    array_elements = 0;
    numeric_aliases.clear();
    string_aliases.clear();
    numeric_alias_index.clear();
    string_alias_index.clear();
}

// The pointer leads into the vector, so it must not be kept across the definition of another
// alias.
const NumericAlias* VariableStore::find_numeric_alias(std::string_view name) const {
    auto it = numeric_alias_index.find(name);
    return it == numeric_alias_index.end() ? nullptr : &numeric_aliases[static_cast<size_t>(it->second)];
}

const StringAlias* VariableStore::find_string_alias(std::string_view name) const {
    auto it = string_alias_index.find(name);
    return it == string_alias_index.end() ? nullptr : &string_aliases[static_cast<size_t>(it->second)];
}

int32_t VariableStore::find_array(int32_t number) const {
    auto it = array_index.find(number);
    return it == array_index.end() ? -1 : it->second;
}

void VariableStore::set_limits(int32_t n, int32_t lower, int32_t upper) {
    lower_limits[static_cast<size_t>(n)] = lower;
    upper_limits[static_cast<size_t>(n)] = upper;
    // The search keeps a variable from being listed twice when its limits are set again.
    auto it = std::find(limited.begin(), limited.end(), n);
    if (upper != -1 && it == limited.end()) limited.push_back(n);
    if (upper == -1 && it != limited.end()) limited.erase(it);
}

void VariableStore::apply_limits() {
    for (int32_t n : limited) {
        int32_t& value = numbers[static_cast<size_t>(n)];
        if (value > upper_limits[static_cast<size_t>(n)]) value = upper_limits[static_cast<size_t>(n)];
        // The lower limit wins when the two cross: with lower 10 and upper 5, a value of 7 becomes
        // 5, then 10.
        if (value < lower_limits[static_cast<size_t>(n)]) value = lower_limits[static_cast<size_t>(n)];
    }
}

void apply_limits(Engine& engine) {
    engine.vars.apply_limits();
}

} // namespace velmor
