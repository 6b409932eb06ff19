// Resource lookup across loose files and the archives, entry reading and expansion.
#include "archive/resource_lookup.h"

#include "archive/archive_names.h"
#include "archive/extraction_plugins.h"
#include "archive/lzss.h"
#include "core/atomic_file.h"
#include "core/cp932.h"
#include "core/engine.h"
#include "core/error_report.h"

namespace velmor {

namespace {

// Finds resources among loose files, the VL2 index and the VLA archives, then reads them into
// memory or copies them to the temporary folder. build_archive_indexes has to run before VL2
// lookups, since it is what turns vl2_mode on here. Lookups yield a hit, and the open and read
// functions turn that hit into a file position, adding the VLA prefix themselves. LZSS entries are
// decoded through the engine's one shared window, so the order of reads can affect the decoded
// bytes. Expansion skips loose files and falls back to the `arc` list.
FilePtr open_at(const std::optional<std::filesystem::path>& host, uint64_t pos) {
    if (!host) return nullptr;
    FilePtr file = open_for_reading(*host);
    if (file && ::fseeko(file.get(), static_cast<off_t>(pos), SEEK_SET) != 0) file.reset();
    return file;
}

// Falls back to the engine's own spelling when the file is not found, so the caller still gets a
// name.
std::string host_name(Engine& engine, const std::string& engine_path) {
    auto host = engine.game_files.find_file(engine_path);
    return host ? host->string() : engine_path;
}

} // namespace

void build_archive_indexes(Engine& engine) {
    if (engine.archives.archive_mode) build_archive_index(engine);
    if (engine.game_files.file_exists("00.vl2")) {
        engine.archives.vl2_mode = true;
        build_vl2_index(engine);
    }
}

// Tests the same places in the same order as read_resource. True means the name was found, not
// that it can be read: an SPB entry exists, yet read_vla_entry refuses it.
bool resource_exists(Engine& engine, std::string_view name) {
    if (engine.game_files.file_exists(name)) return true;
    if (engine.archives.vl2_mode && find_in_vl2(engine, name)) return true;
    return engine.archives.archive_mode && find_in_vla(engine, name).has_value();
}

FilePtr open_vla_entry(Engine& engine, const VlaHit& hit) {
    return open_at(engine.game_files.find_file(hit.archive_path),
                   uint64_t{engine.archives.prefix()} + hit.offset);
}

FilePtr open_vl2_entry(Engine& engine, const Vl2Hit& hit) {
    return open_at(engine.game_files.find_file(hit.archive_file), hit.offset);
}

bool read_vla_entry(Engine& engine, const VlaHit& hit, std::vector<uint8_t>& out) {
    FilePtr file = open_vla_entry(engine, hit);
    if (!file) return false;
    // read_exactly takes a position from the start of the file, so the prefix is added again
    // although the file is already positioned.
    const uint64_t at = uint64_t{engine.archives.prefix()} + hit.offset;
    switch (static_cast<Compression>(hit.kind)) {
    case Compression::Stored:
        return read_exactly(file.get(), at, hit.unpacked_size, out);
    case Compression::Lzss: {
        std::vector<uint8_t> stored;
        // The size test comes first, so a damaged entry costs neither a read nor a large buffer.
        // With 13 stored bytes the limit is 104 / 13 * 17 + 1 = 137, and a claim of 138 is
        // refused.
        if (hit.unpacked_size > lzss_max_output(hit.stored_size) ||
            !read_exactly(file.get(), at, hit.stored_size, stored))
            return false;
        // Filled with zeros because the decoder may stop early; the part it does not reach stays
        // zero and the read still counts as done.
        out.assign(hit.unpacked_size, 0);
        lzss_decode(engine.archives.lzss_window, stored, out);
        return true;
    }
    default:
        return false;
    }
}

bool read_vl2_entry(Engine& engine, const Vl2Hit& hit, std::vector<uint8_t>& out) {
    auto host = engine.game_files.find_file(hit.archive_file);
    FilePtr file = host ? open_for_reading(*host) : nullptr;
    return file && read_exactly(file.get(), hit.offset, hit.size, out);
}

bool read_resource(Engine& engine, std::string_view name, std::vector<uint8_t>& out) {
    // The first place that has the name decides: if reading fails there, the result is false and
    // later places are not tried.
    if (auto loose = engine.game_files.find_file(name)) {
        std::string bytes;
        if (!read_whole_file(*loose, bytes)) return false;
        out.assign(bytes.begin(), bytes.end());
        return true;
    }
    if (engine.archives.vl2_mode)
        if (auto hit = find_in_vl2(engine, name)) return read_vl2_entry(engine, *hit, out);
    if (engine.archives.archive_mode)
        if (auto hit = find_in_vla(engine, name)) return read_vla_entry(engine, *hit, out);
    return false;
}

// Reads stored_size bytes where read_vla_entry goes by unpacked_size, so a coded entry comes back
// still coded and the shared LZSS window is left alone.
bool read_vla_stored(Engine& engine, const VlaHit& hit, std::vector<uint8_t>& out) {
    FilePtr file = open_vla_entry(engine, hit);
    return file &&
           read_exactly(file.get(), uint64_t{engine.archives.prefix()} + hit.offset, hit.stored_size, out);
}

// Expects a name already stripped of folders, as both expand_resource and the plug-in code pass
// it; separators are not looked for here.
std::filesystem::path temp_path_for(Engine& engine, std::string_view base_name) {
    // Entry names are data: with the folders stripped only these could still step outside.
    if (base_name.empty() || base_name == "." || base_name == "..")
        report_error(engine, SJ("エラー"),
                     SJ("アーカイブ内のファイル名\"") + std::string(base_name) +
                         SJ("\"はテンポラリフォルダの外を指すので展開できません。"));
    std::string host(base_name);
    // A name that is valid UTF-8, plain ASCII included, is kept; other bytes are taken as CP932.
    if (!is_valid_utf8(host)) host = cp932_to_utf8(host);
    return engine.paths.temp_dir / host;
}

std::optional<std::filesystem::path> expand_resource(Engine& engine, std::string_view name) {
    const std::string request = with_backslashes(name);
    // Checked before any search, so in VL2 mode the error is reported even for a name no archive
    // holds.
    if (engine.archives.vl2_mode)
        report_error(engine, SJ("エラー"),
                     SJ("VL2はテンポラリファイルへの展開に対応していません。（とりあえず）"));
    if (engine.archives.archive_mode) {
        if (auto hit = find_in_vla(engine, request)) {
            const std::string base(resource_base_name(request));
            auto cannot_open = [&]() {
                report_error(engine, SJ("エラー"), base + SJ("が開けませんでした。"));
            };
            // Settled before the entry is read, so a refused name is reported ahead of any
            // decoding.
            const std::filesystem::path dest = temp_path_for(engine, base);
            std::vector<uint8_t> data;
            switch (static_cast<Compression>(hit->kind)) {
            case Compression::Stored:
            case Compression::Lzss:
                if (!read_vla_entry(engine, *hit, data)) cannot_open();
                break;
            case Compression::Spb:
                cannot_open();
                break;
            default:
                break; // an unknown kind expands to an empty file
            }
            if (!write_file_atomic(dest,
                                   std::string_view(reinterpret_cast<const char*>(data.data()), data.size())))
                cannot_open();
            return dest;
        }
    }
    // Reached when archive mode is off or the VLA archives lack the name; the `arc` list does not
    // depend on archive mode.
    return expand_through_plugins(engine, request);
}

// Returns 1 with the outputs set, or 0 with them untouched. The offset excludes the prefix that
// open_vla_entry adds.
int VLAGetFile(Engine& engine, std::string_view name, std::string& archive_path, int32_t& offset,
               int32_t& size) {
    auto hit = find_in_vla(engine, name);
    if (!hit) return 0;
    archive_path = host_name(engine, hit->archive_path);
    offset = static_cast<int32_t>(hit->offset);
    size = static_cast<int32_t>(hit->unpacked_size);
    return 1;
}

// Same contract as VLAGetFile, but the offset is absolute because VL2 files have no prefix.
int VL2GetFile(Engine& engine, std::string_view name, std::string& archive_file, int32_t& offset,
               int32_t& size) {
    auto hit = find_in_vl2(engine, name);
    if (!hit) return 0;
    archive_file = host_name(engine, hit->archive_file);
    offset = static_cast<int32_t>(hit->offset);
    size = static_cast<int32_t>(hit->size);
    return 1;
}

} // namespace velmor
