// The argument readers: every command reads its arguments at the Script cursor through these.
// Each skips the blanks it expects, consumes exactly its text and reports errors through the
// Error report. All strings are cp932 bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace velmor {

struct Engine;

inline constexpr size_t max_string_bytes = 8190;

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

// Value limits of `intlimit`, applied to every limited variable after numeric assignments.
void apply_limits(Engine& engine);

} // namespace velmor
