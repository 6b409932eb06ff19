// The argument readers: every command reads its arguments at the Script cursor through these.
// Each skips the blanks it expects, consumes exactly its text and reports errors through the
// Error report. All strings are cp932 bytes.
#pragma once

#include "script/variables.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace velmor {

struct Engine;

inline constexpr size_t max_string_bytes = 8190;
inline constexpr int max_literal_digits = 18;
// Atoms, brackets and string conditions nest; deeper text is refused before the stack runs out.
inline constexpr int32_t max_reader_depth = 200;

// The readers' own state in the Engine.
struct ReaderState {
    int32_t depth = 0; // atoms and string terms being read, one inside another
};

// Skips spaces and TABs; returns the next byte without consuming it.
char skip_blanks(Engine& engine);
// Blanks, a comma, blanks; the comma error otherwise.
void expect_comma(Engine& engine);
// An integer expression.
int32_t read_int(Engine& engine);
// One numeric atom: a literal, %var, ?array[..], [expr] or a numeric alias.
int32_t read_int_atom(Engine& engine);
// String terms joined by '+', into `out` (replaced).
void read_str(Engine& engine, std::string& out);
// The same, as a value.
inline std::string read_str(Engine& engine) {
    std::string s;
    read_str(engine, s);
    return s;
}
// One string term, into `out` (replaced).
void read_str_term(Engine& engine, std::string& out);
// `*name`, or a string whose value starts with '*'; the name without '*' into `out`.
void read_label(Engine& engine, std::string& out);
// `#rrggbb` or a string holding it: 0xRRGGBB.
uint32_t read_color(Engine& engine);
// `%n` (or `$n`) as a store target: the variable number. A missing '%' (or '$') reports the
// calling command's own title and message (cp932).
int32_t read_num_var(Engine& engine, std::string_view title, std::string_view message);
int32_t read_str_var(Engine& engine, std::string_view title, std::string_view message);

// An element of a declared array, after its '?' was consumed.
struct ArrayRef {
    int32_t array = 0;  // position in the array table
    int32_t offset = 0; // element offset in that array's data
};
ArrayRef read_array_ref(Engine& engine);
int32_t& array_element(Engine& engine, const ArrayRef& ref);

// How an array reference is read: `dim` takes the indices as maxima, `movl` names a row (all
// indices but the last; the offset is the row's first element).
enum class ArrayRefMode : uint8_t { Declare, Access, Row };

// The array number and the indices as written, after the '?'.
struct ArrayIndices {
    int32_t number = 0;
    int32_t count = 0;
    std::array<int32_t, max_array_dimensions> index{};
};
void read_array_indices(Engine& engine, ArrayIndices& out, ArrayRefMode mode);
ArrayRef read_array_ref(Engine& engine, ArrayRefMode mode);

// Value limits of `intlimit`, applied to every limited variable after numeric assignments.
void apply_limits(Engine& engine);

} // namespace velmor
