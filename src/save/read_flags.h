// The read flags: one bit per byte position of the Script image, kept in kidoku.dat.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace velmor {

struct Engine;

struct ReadFlags {
    bool enabled = false; // `kidokuskip` was given: the array exists
    // (script length / 8) bytes; position p is bit (p mod 8) of byte p / 8, least significant
    // first. The last length mod 8 positions have no bit: they count as unread.
    std::vector<uint8_t> bits;

    bool is_read(int32_t position) const;
    void mark(int32_t position);
};

// `kidokuskip`: sizes the array from the script length and fills it from kidoku.dat. Marks
// made before a `definereset` are kept, so a reload loses no read text.
void enable_read_flags(Engine& engine);
// Fills the array from a file image; at most the array's size is taken.
void decode_read_flags(ReadFlags& flags, std::string_view bytes);

// The interpreter loop's hook, before each statement and each separator it steps over: marks
// `position` read. Returns true when skip mode must be switched off, because read-skip mode is
// on and the position had not been read before.
bool mark_read_position(Engine& engine, int32_t position);
// The skip menu command may start skip mode at `position`: read-skip mode is off, there are no
// read flags, or the position has been read.
bool skip_allowed_at(const Engine& engine, int32_t position);

// Writes kidoku.dat when the array exists; false when it could not be written.
bool write_read_flags(Engine& engine);

} // namespace velmor
