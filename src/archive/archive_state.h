// The archive settings, the two indexes over the archives and the engine-wide LZSS window.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace velmor {

enum class Compression : uint8_t { Stored = 0, Spb = 1, Lzss = 2 };

// One file inside a VLA archive.
struct ArchiveEntry {
    std::string name;    // lower-cased, `\` between folders
    uint8_t archive = 0; // 0 arc.vla, 1..9 arcN.vla, 10 arc.vla of the additional folder
    uint8_t kind = 0;    // Compression; other values are kept and treated as "nothing to read"
    uint32_t offset = 0; // data start + entry offset, without the archive prefix
    uint32_t stored_size = 0;
    uint32_t unpacked_size = 0;
};

// 256 buckets by name hash, each kept in insertion order so the first archive wins.
struct ArchiveIndex {
    static constexpr int bucket_count = 256;
    std::array<std::vector<ArchiveEntry>, bucket_count> buckets;
    bool built = false; // built at most once per run
};

struct Vl2Entry {
    uint8_t archive = 0; // 0..99: the two-digit file name
    uint32_t offset = 0; // absolute
    uint32_t size = 0;
};

struct ArchiveState {
    static constexpr size_t max_folder_bytes = 255;
    static constexpr size_t max_extraction_plugins = 50;
    static constexpr int additional_archive = 10;

    bool archive_mode = false;                   // `vla`, `vl2`, `vl3`
    bool prefix_one = false;                     // `vl2`: one byte before every VLA header
    bool prefix_two = false;                     // `vl3`: two more
    std::string archive_folder;                  // `vladir`; empty = the game folder
    std::string additional_folder;               // `addvladir`: its arc.vla is archive 10
    bool vl2_mode = false;                       // 00.vl2 was present at a start sequence
    std::vector<std::string> extraction_plugins; // "archive|dll", lower-cased (`arc`)

    ArchiveIndex index;
    std::map<std::string, Vl2Entry> vl2_index; // later insertions win

    // Bytes 239..255 carry over from one LZSS decode to the next; games' encoders rely on it.
    std::array<uint8_t, 256> lzss_window{};

    uint32_t prefix() const { return (prefix_one ? 1u : 0u) + (prefix_two ? 2u : 0u); }
};

} // namespace velmor
