// The `arc` list walked for a resource: plug-ins through the library cache, or a simple archive.
#include "archive/extraction_plugins.h"

#include "archive/archive_file.h"
#include "archive/archive_names.h"
#include "archive/resource_lookup.h"
#include "archive/simple_archive.h"
#include "core/atomic_file.h"
#include "core/cp932.h"
#include "core/engine.h"
#include "core/error_report.h"
#include "ext/dll_cache.h"

#include <cstring>

namespace velmor {

namespace {

// The extraction plug-in calls, as the plug-in header declares them.
using GetFileInfoFunction = VlmrGetFileInfoFunction*;
using GetFileFunction = VlmrGetFileFunction*;

// Only the entry's position is read from the plug-in's file-information record, at byte 8; the
// buffer is larger than any such record so a plug-in never writes past it.
constexpr size_t info_record_bytes = 1024;
constexpr size_t info_position_at = 8;
constexpr unsigned int info_name_flag = 0x80;

// The copy is named after the stored (lower-case) entry and that path is handed back: on a
// case-sensitive disk the request's own spelling would name a file that is not there.
std::optional<std::filesystem::path>
expand_from_simple_archive(Engine& engine, const std::filesystem::path& archive, std::string_view request) {
    auto hit = find_in_simple_archive(archive, archive_lower_case(request));
    if (!hit) return std::nullopt;
    FilePtr file = open_for_reading(archive);
    std::vector<uint8_t> data;
    if (!file || !read_exactly(file.get(), hit->offset, hit->size, data)) return std::nullopt;
    std::string base(resource_base_name(hit->name));
    auto dest = temp_path_for(engine, base);
    if (!write_file_atomic(dest, std::string_view(reinterpret_cast<const char*>(data.data()), data.size())))
        report_error(engine, SJ("エラー"), base + SJ("が開けませんでした。"));
    return dest;
}

bool expand_through_plugin(Engine& engine, const std::string& archive, const std::string& dll,
                           const std::string& request) {
    auto info_fn = reinterpret_cast<GetFileInfoFunction>(dll_function(engine, dll, "GetFileInfo"));
    if (!info_fn) return false;
    alignas(8) unsigned char info[info_record_bytes] = {};
    if (info_fn(archive.c_str(), 0, request.c_str(), info_name_flag, info) != 0) return false;
    uint32_t position = 0;
    std::memcpy(&position, info + info_position_at, sizeof position);
    if (position == 0) return false;
    auto get_fn = reinterpret_cast<GetFileFunction>(dll_function(engine, dll, "GetFile"));
    if (!get_fn) return false;
    const std::string destination = engine.paths.temp_dir.string() + "/";
    return get_fn(archive.c_str(), static_cast<long>(position), destination.c_str(), 0, nullptr, 0) == 0;
}

} // namespace

std::optional<std::filesystem::path> expand_through_plugins(Engine& engine, std::string_view request_text) {
    const std::string request(request_text);
    for (const std::string& entry : engine.archives.extraction_plugins) {
        size_t bar = entry.find('|');
        if (bar == std::string::npos) continue;
        const std::string archive = entry.substr(0, bar), dll = entry.substr(bar + 1);
        auto host = engine.game_files.find_file(archive);
        if (resource_base_name(dll) == "vlmrunarc.dll") {
            if (!host) continue;
            if (auto copy = expand_from_simple_archive(engine, *host, request)) return copy;
            continue;
        }
        // The plug-in opens the archive itself: hand it the file as the host names it.
        if (!expand_through_plugin(engine, host ? host->string() : archive, dll, request)) continue;
        // The plug-in chose the spelling of the file it wrote; find it regardless of case.
        auto base = resource_base_name(request);
        auto dest = temp_path_for(engine, base);
        FileLookup written(engine.paths.temp_dir);
        if (auto found = written.find_file(base)) return found;
        return dest;
    }
    return std::nullopt;
}

} // namespace velmor
