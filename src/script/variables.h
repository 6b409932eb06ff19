// The numeric and string variable stores, the value limits, the array table and the aliases.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace velmor {

// Scripts address 0..4095; two spare slots are kept past the end, as the stores always had.
inline constexpr int32_t variable_count = 4096;
inline constexpr int32_t variable_slots = 4098;

inline constexpr int32_t max_aliases = 10000;
inline constexpr int32_t max_array_dimensions = 20;
inline constexpr int32_t max_arrays = 10000;
// All arrays together: 128 MiB of elements. Games declare a few thousand elements; a size past
// this is a typo or hostile text, refused before anything is allocated.
inline constexpr int64_t max_array_elements = int64_t{1} << 25;

struct ArrayRecord {
    std::vector<int32_t> data; // row-major, zero-filled at declaration
    int32_t element_count = 0;
    int32_t dimension_count = 0;
    int32_t number = 0; // the number written after '?'
    std::array<int32_t, max_array_dimensions> max_index{};
};

struct NumericAlias {
    std::string name; // lowered
    int32_t value = 0;
};

struct StringAlias {
    std::string name; // lowered
    std::string value;
};

// Lets the alias maps be searched with a string_view, so a lookup allocates nothing.
struct NameHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
using NameIndex = std::unordered_map<std::string, int32_t, NameHash, std::equal_to<>>;

struct VariableStore {
    std::vector<int32_t> numbers = std::vector<int32_t>(variable_slots, 0);
    std::vector<std::string> strings = std::vector<std::string>(variable_slots);

    // `intlimit`: a variable is limited while its upper entry is not -1.
    std::vector<int32_t> lower_limits = std::vector<int32_t>(variable_count, -1);
    std::vector<int32_t> upper_limits = std::vector<int32_t>(variable_count, -1);
    // The limited variables, so applying the limits after every assignment stays cheap.
    std::vector<int32_t> limited;

    std::vector<ArrayRecord> arrays;                  // in declaration order
    std::unordered_map<int32_t, int32_t> array_index; // array number -> position in `arrays`
    int64_t array_elements = 0;                       // of all declared arrays

    // In definition order; names are unique, so the index finds what a linear search would.
    std::vector<NumericAlias> numeric_aliases;
    std::vector<StringAlias> string_aliases;
    NameIndex numeric_alias_index;
    NameIndex string_alias_index;

    // Clears the local variables 0..border-1.
    void clear_locals(int32_t border);
    // Clears the global variables border..4095.
    void clear_globals(int32_t border);
    // Every load sequence: limits back to -1, no arrays, no aliases.
    void reset_definitions();

    // nullptr when no alias has the (lowered) name.
    const NumericAlias* find_numeric_alias(std::string_view name) const;
    const StringAlias* find_string_alias(std::string_view name) const;
    // Position in `arrays`, or -1 when the number was never declared.
    int32_t find_array(int32_t number) const;

    // Sets variable n's limits (0 <= n < 4096); an upper limit of -1 removes them.
    void set_limits(int32_t n, int32_t lower, int32_t upper);
    // Clamps every limited variable: above the upper limit first, then below the lower one.
    void apply_limits();
};

} // namespace velmor
