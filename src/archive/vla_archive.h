// VLA archives arc.vla, arc1.vla..arc9.vla and the additional folder's arc.vla: index and lookup.
#pragma once

#include "archive/archive_file.h"
#include "archive/archive_state.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace velmor {

struct Engine;

struct VlaHit {
    std::string archive_path; // as the engine names it: "arc.vla", "data\arc3.vla", ...
    int archive = 0;
    uint8_t kind = 0;
    uint32_t offset = 0; // without the archive prefix: readers seek to offset + prefix
    uint32_t stored_size = 0;
    uint32_t unpacked_size = 0;
};

// One VLA archive file opened for reading its entries in order (the engine's index and scan, and
// velmor-pack, read archives through this one reader).
struct VlaReader {
    FilePtr file;
    std::optional<ArchiveReader> reader;
    uint64_t bytes = 0; // after the prefix
    uint16_t count = 0;
    uint32_t data_start = 0;

    // Opens the file and reads its header after `prefix` bytes; false when it cannot be opened
    // (`missing` set) or the header is cut short.
    bool open(const std::filesystem::path& host, uint32_t prefix, bool& missing);
    // The next entry as stored (name not lowered), its offset made relative to the end of the
    // prefix; false when it is cut short.
    bool next(ArchiveEntry& e);
};

// The archive path of number 0..10 with the archive folders set by `vladir` and `addvladir`.
std::string vla_archive_path(const ArchiveState& archives, int archive);

// Whether an entry's bytes lie inside an archive of `bytes` bytes after the prefix, and its
// unpacked size is one those bytes can produce. Entries that fail are treated as absent.
bool vla_entry_fits(const ArchiveEntry& entry, uint64_t bytes);

// Indexes the archives once per run; later calls do nothing.
void build_archive_index(Engine& engine);

// The first archive (by number) and first entry holding the name; `/` and upper case accepted.
std::optional<VlaHit> find_in_vla(Engine& engine, std::string_view name);

} // namespace velmor
