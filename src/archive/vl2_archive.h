// The two-digit VL2 archives 00.vl2..99.vl2: their index, where later archives win, and lookup.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmor {

struct Engine;

struct Vl2Hit {
    std::string archive_file; // "00.vl2".."99.vl2", in the game folder
    int archive = 0;
    uint32_t offset = 0; // absolute
    uint32_t size = 0;
};

// "NN.vl2" for archive n.
std::string vl2_archive_name(int archive);

// Rebuilds the VL2 index from every two-digit archive present. A damaged archive is the error
// "アーカイブ"NN.vl2"が壊れています！".
void build_vl2_index(Engine& engine);

// The entry of that name (lower-cased, separators as written); only in VL2 mode.
std::optional<Vl2Hit> find_in_vl2(Engine& engine, std::string_view name);

} // namespace velmor
