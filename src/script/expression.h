// The integer expression evaluator behind read_int, and the 32-bit arithmetic it wraps with.
#pragma once

#include <cstdint>

namespace velmor {

struct Engine;

// Reads an integer expression at the Script cursor and evaluates it: tokens, then postfix, then
// a value stack. `*`, `/` and `mod` bind tighter than `+` and `-`; all are left-associative.
int32_t evaluate_expression(Engine& engine);

// Script arithmetic wraps at 32 bits.
inline int32_t wrap_add(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
inline int32_t wrap_sub(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
inline int32_t wrap_mul(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

} // namespace velmor
