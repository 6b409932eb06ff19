// Archive settings with their limits.
#include "archive/archive_settings.h"

#include "core/cp932.h"
#include "core/engine.h"
#include "core/error_report.h"

namespace velmor {

namespace {

// Drops one trailing backslash, but not the trail byte 0x5C of a double-byte character such
// as the last one of "data\表", which would break the folder name.
std::string without_trailing_backslash(std::string_view folder) {
    std::string out(folder);
    size_t last_char = 0;
    for (size_t i = 0; i < out.size(); ++i) {
        last_char = i;
        if (is_lead_byte(static_cast<unsigned char>(out[i])) && i + 1 < out.size()) ++i;
    }
    if (!out.empty() && last_char == out.size() - 1 && out.back() == '\\') out.pop_back();
    return out;
}

} // namespace

void enable_vla_archives(Engine& engine, int prefix_flag) {
    engine.archives.archive_mode = true;
    if (prefix_flag == 1) engine.archives.prefix_one = true;
    if (prefix_flag == 2) engine.archives.prefix_two = true;
}

void set_archive_folder(Engine& engine, std::string_view folder) {
    if (folder.size() > ArchiveState::max_folder_bytes)
        report_error(engine, SJ("エラー"), SJ("ディレクトリが長すぎます。"));
    engine.archives.archive_folder = without_trailing_backslash(folder);
}

void set_additional_archive_folder(Engine& engine, std::string_view folder) {
    if (folder.size() > ArchiveState::max_folder_bytes)
        report_error(engine, SJ("エラー"), SJ("ディレクトリ名が長すぎます"));
    engine.archives.additional_folder = without_trailing_backslash(folder);
}

void add_extraction_plugin(Engine& engine, std::string_view text) {
    if (engine.archives.extraction_plugins.size() >= ArchiveState::max_extraction_plugins)
        report_error(engine, SJ("エラー"), SJ("SPI設定が多すぎます。"));
    // Only ASCII letters are lowered: these are file paths, and lowering a trail byte would
    // name a different Japanese file.
    engine.archives.extraction_plugins.push_back(fold_ascii_case_cp932(text));
}

} // namespace velmor
