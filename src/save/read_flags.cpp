// Marking, testing and storing the read flags.
#include "save/read_flags.h"

#include "core/atomic_file.h"
#include "core/engine.h"
#include "save/binary_fields.h"
#include "save/persistence.h"

#include <algorithm>

namespace velmor {

// Keeps one bit per script position and decides from it whether skipping may start or go on.
// Positions outside the array test as unread and are ignored when marked. enable_read_flags has to
// size the array first; until then mark_read_position marks nothing and skip_allowed_at permits
// skipping everywhere. The file holds the array's raw bytes.
bool ReadFlags::is_read(int32_t position) const {
    if (position < 0 || static_cast<size_t>(position / 8) >= bits.size()) return false;
    return (bits[position / 8] >> (position % 8)) & 1;
}

void ReadFlags::mark(int32_t position) {
    if (position < 0 || static_cast<size_t>(position / 8) >= bits.size()) return;
    // Position 19 sets bit 3 of byte 2, which is the value 8.
    bits[position / 8] |= static_cast<uint8_t>(1u << (position % 8));
}

// kidoku.dat is one field: the bytes of the array. A shorter file leaves the rest unread, of a
// longer one only what the array holds is taken.
void decode_read_flags(ReadFlags& flags, std::string_view bytes) {
    FieldReader in{bytes};
    in.raw(flags.bits);
}

void enable_read_flags(Engine& engine) {
    ReadFlags& flags = engine.read_flags;
    // Earlier marks are moved aside because assign zeroes the array; they are merged back after
    // the file is read.
    std::vector<uint8_t> before = std::move(flags.bits);
    flags.bits.assign(static_cast<size_t>(std::max(engine.script.length, 0)) / 8, 0);
    std::string bytes;
    if (read_whole_file(save_file_path(engine, "kidoku.dat"), bytes)) decode_read_flags(flags, bytes);
    for (size_t i = 0; i < std::min(before.size(), flags.bits.size()); ++i) flags.bits[i] |= before[i];
    flags.enabled = true;
}

bool mark_read_position(Engine& engine, int32_t position) {
    ReadFlags& flags = engine.read_flags;
    if (!flags.enabled) return false;
    // Tested before the mark is made; afterwards the position would always count as read and
    // skipping would never stop.
    bool stop_skipping = engine.settings.read_skip_mode != 0 && !flags.is_read(position);
    flags.mark(position);
    return stop_skipping;
}

bool skip_allowed_at(const Engine& engine, int32_t position) {
    return engine.settings.read_skip_mode == 0 || !engine.read_flags.enabled ||
           engine.read_flags.is_read(position);
}

bool write_read_flags(Engine& engine) {
    FieldWriter out;
    out.raw(engine.read_flags.bits);
    return write_persistent_file(engine, save_file_path(engine, "kidoku.dat"), out.bytes());
}

} // namespace velmor
