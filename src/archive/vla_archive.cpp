// VLA archive headers, the hashed index over them and the scan used without an index.
#include "archive/vla_archive.h"

#include "archive/archive_file.h"
#include "archive/archive_names.h"
#include "archive/lzss.h"
#include "core/engine.h"

#include <limits>

namespace velmor {

namespace {

constexpr size_t max_entry_name = 255;

// Opens archive `n` and reads its header; false when it is missing or too short.
bool open_archive(Engine& engine, int n, VlaReader& out, bool& missing) {
    missing = true;
    auto host = engine.game_files.find_file(vla_archive_path(engine.archives, n));
    return host && out.open(*host, engine.archives.prefix(), missing);
}

VlaHit hit_of(const ArchiveState& archives, const ArchiveEntry& e) {
    return {
        vla_archive_path(archives, e.archive), e.archive, e.kind, e.offset, e.stored_size, e.unpacked_size};
}

// Scans one archive for a stored name equal byte for byte to the (lowered) request.
std::optional<VlaHit> scan_archive(Engine& engine, int n, const std::string& request, bool& missing) {
    VlaReader a;
    if (!open_archive(engine, n, a, missing)) return std::nullopt;
    ArchiveEntry e;
    e.archive = static_cast<uint8_t>(n);
    for (uint32_t i = 0; i < a.count; ++i) {
        if (!a.next(e)) return std::nullopt;
        if (e.name == request && vla_entry_fits(e, a.bytes)) return hit_of(engine.archives, e);
    }
    return std::nullopt;
}

} // namespace

bool VlaReader::open(const std::filesystem::path& host, uint32_t prefix, bool& missing) {
    missing = true;
    file = open_for_reading(host);
    if (!file) return false;
    missing = false;
    reader.emplace(file.get());
    ArchiveReader& r = *reader;
    if (r.size() < prefix || !r.seek(prefix)) return false;
    bytes = r.size() - prefix;
    return r.be16(count) && r.be32(data_start);
}

bool VlaReader::next(ArchiveEntry& e) {
    ArchiveReader& r = *reader;
    uint32_t offset = 0;
    if (!r.c_string(e.name, max_entry_name) || !r.u8(e.kind) || !r.be32(offset) || !r.be32(e.stored_size) ||
        !r.be32(e.unpacked_size))
        return false;
    uint64_t at = uint64_t{data_start} + offset;
    // Past 4 GiB it cannot be addressed by the format; an impossible offset marks the entry bad.
    e.offset = at > std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max()
                                                         : static_cast<uint32_t>(at);
    return true;
}

std::string vla_archive_path(const ArchiveState& archives, int archive) {
    if (archive == ArchiveState::additional_archive) return archives.additional_folder + "\\arc.vla";
    std::string file = archive == 0 ? "arc.vla" : "arc" + std::to_string(archive) + ".vla";
    return archives.archive_folder.empty() ? file : archives.archive_folder + "\\" + file;
}

bool vla_entry_fits(const ArchiveEntry& e, uint64_t bytes) {
    if (e.offset > bytes || e.stored_size > bytes - e.offset) return false;
    switch (static_cast<Compression>(e.kind)) {
    case Compression::Stored:
        return e.unpacked_size <= bytes - e.offset; // copied as unpacked size
    case Compression::Lzss:
        return e.unpacked_size <= lzss_max_output(e.stored_size);
    default:
        return true;
    }
}

void build_archive_index(Engine& engine) {
    ArchiveState& archives = engine.archives;
    if (archives.index.built) return;
    archives.index.built = true;
    const int last = archives.additional_folder.empty() ? 9 : ArchiveState::additional_archive;
    for (int n = 0; n <= last; ++n) {
        VlaReader a;
        bool missing = false;
        // A missing archive ends the build: arc3.vla is not indexed when arc2.vla is absent.
        if (!open_archive(engine, n, a, missing)) return;
        for (uint32_t i = 0; i < a.count; ++i) {
            ArchiveEntry e;
            e.archive = static_cast<uint8_t>(n);
            if (!a.next(e)) return; // truncated: what was indexed so far stays
            if (!vla_entry_fits(e, a.bytes)) continue;
            e.name = archive_lower_case(e.name);
            archives.index.buckets[archive_name_hash(e.name)].push_back(std::move(e));
        }
    }
}

std::optional<VlaHit> find_in_vla(Engine& engine, std::string_view name) {
    ArchiveState& archives = engine.archives;
    const std::string request = archive_lower_case(with_backslashes(name));
    const bool additional = !archives.additional_folder.empty();
    bool missing = false;
    if (archives.index.built) {
        for (const auto& e : archives.index.buckets[archive_name_hash(request)])
            if (e.name == request) return hit_of(archives, e);
        if (additional) return scan_archive(engine, ArchiveState::additional_archive, request, missing);
        return std::nullopt;
    }
    for (int n = 0; n <= 9; ++n) {
        if (auto hit = scan_archive(engine, n, request, missing)) return hit;
        if (missing) break;
    }
    if (additional) return scan_archive(engine, ArchiveState::additional_archive, request, missing);
    return std::nullopt;
}

} // namespace velmor
