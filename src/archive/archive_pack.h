// What velmor-pack does: archives created, listed and extracted, a script folder scrambled.
#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace velmor {

enum class ArchiveFormat { Vla, Vl2, Simple };

struct PackError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The format an archive's file name stands for: .vla, .vl2, else the simple archive.
ArchiveFormat archive_format_of(const std::filesystem::path& archive);

struct PackInput {
    std::filesystem::path file; // on disk
    std::string name;           // in the archive: cp932, lower case, `\` between folders
};

// The files to pack: each path (a file or a folder, taken whole) from `base`, named by its path
// relative to `base`. Names that do not fit the formats (over 255 bytes, not convertible to
// cp932) are errors.
std::vector<PackInput> collect_pack_inputs(const std::filesystem::path& base,
                                           const std::vector<std::string>& paths);

// Writes the archive. `compress`: VLA entries LZSS-coded when that makes them smaller.
void create_archive(const std::filesystem::path& archive, ArchiveFormat format,
                    const std::vector<PackInput>& inputs, bool compress);

struct PackedEntry {
    std::string name; // as stored (cp932)
    uint8_t kind = 0; // 0 stored, 1 SPB, 2 LZSS
    uint64_t offset = 0;
    uint32_t stored_size = 0;
    uint32_t unpacked_size = 0;
};

// The entries in stored order, read as the engine reads them (`prefix`: the bytes `vl2`/`vl3`
// games put before a VLA header). A damaged header or list is an error.
std::vector<PackedEntry> list_archive(const std::filesystem::path& archive, ArchiveFormat format,
                                      uint32_t prefix = 0);

// The entry's bytes: stored ones as they are, LZSS ones decoded, SPB ones as stored (the coded
// picture). Sizes are checked against the archive before anything is allocated.
std::string read_packed_entry(const std::filesystem::path& archive, const PackedEntry& entry);

// Writes every entry (or those named) below `folder`, `\` becoming `/` and names in UTF-8. A name
// that would leave the folder is an error. Returns the files written.
std::vector<std::filesystem::path> extract_archive(const std::filesystem::path& archive, ArchiveFormat format,
                                                   const std::filesystem::path& folder,
                                                   const std::vector<std::string>& only, uint32_t prefix = 0);

// The script of a game folder (0.txt..99.txt, 00.txt..09.txt) as the engine's image of it,
// scrambled with `key` into the bytes of one vlmbook.dat or vlmbook.zat.
std::string scramble_script_folder(const std::filesystem::path& game_dir, unsigned char key);

} // namespace velmor
