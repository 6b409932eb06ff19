// VLA archives arc.vla, arc1.vla..arc9.vla and the additional folder's arc.vla: index and lookup.
#pragma once

#include "archive/archive_state.h"

#include <cstdint>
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
