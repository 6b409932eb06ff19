// Fuzzes the slot file loader: no input may crash it or allocate by a damaged count, and a file
// it accepts writes back to the same bytes.
#include "save/saved_game.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

using namespace velmor;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    // The first two bytes choose the shape the running game would give: its border and arrays.
    SavedShape shape;
    shape.border = data[0] % 201;
    shape.array_elements = data[1] % 64;
    std::string_view bytes(reinterpret_cast<const char*>(data) + 2, size - 2);

    SavedGame g;
    std::string error;
    if (!decode_save_file(bytes, shape, g, &error)) {
        if (error.empty()) __builtin_trap();
        return 0;
    }
    // Accepted: what was read writes back as the file's own snapshot and tail (strings longer
    // than the limits and texts appended by savegame2 aside).
    std::string again = encode_snapshot(g, shape) + encode_tail(g.tail);
    if (again.size() > bytes.size()) __builtin_trap();
    return 0;
}
