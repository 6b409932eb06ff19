// The two-digit VL2 archives 00.vl2..99.vl2: their index, where later archives win, and lookup.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmor {

struct Engine;

struct Vl2Hit {
    std::string archive_file; // "00.vl2".."99.vl2", in the game folder
    int archive = 0;
    uint32_t offset = 0; // absolute
    uint32_t size = 0;
};

struct Vl2Listed {
    std::string name;    // as stored
    uint64_t offset = 0; // absolute; may lie past the end of a damaged archive
    uint32_t size = 0;
};

// The entries of one VL2 archive in their order; false when it is damaged (a byte other than the
// quote or the end mark where an entry begins, or the file ends inside the list).
bool read_vl2_entries(std::FILE* file, std::vector<Vl2Listed>& out);

// "NN.vl2" for archive n.
std::string vl2_archive_name(int archive);

// Rebuilds the VL2 index from every two-digit archive present. A damaged archive is the error
// "アーカイブ"NN.vl2"が壊れています！".
void build_vl2_index(Engine& engine);

// The entry of that name (lower-cased, separators as written); only in VL2 mode.
std::optional<Vl2Hit> find_in_vl2(Engine& engine, std::string_view name);

} // namespace velmor
