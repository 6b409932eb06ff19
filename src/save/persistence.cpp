// Paths of the persistent files, the load-sequence steps that read them and the one routine that
// writes them all.
#include "save/persistence.h"

#include "core/atomic_file.h"
#include "core/cp932.h"
#include "core/engine.h"
#include "core/error_report.h"
#include "save/globals.h"
#include "save/play_logs.h"
#include "save/read_flags.h"
#include "save/settings.h"

#include <cstdio>

namespace velmor {
namespace {

std::filesystem::path in_folder(Engine& engine, const std::string& folder, std::string_view name) {
    // The same confinement as the game's own names: a save folder from `savedir` or from a
    // shipped envdata stays inside the --save-dir folder.
    FileLookup lookup(engine.paths.save_dir, {}, engine.game_files.refusal_handler());
    std::string relative = folder.empty() ? std::string(name) : folder + "\\" + std::string(name);
    return lookup.path_for_write(relative);
}

} // namespace

std::filesystem::path save_file_path(Engine& engine, std::string_view name) {
    return in_folder(engine, engine.settings.save_folder, name);
}

std::filesystem::path log_file_path(Engine& engine, std::string_view name) {
    return in_folder(engine, engine.persistence.log_folder, name);
}

std::filesystem::path settings_file_path(Engine& engine) {
    return in_folder(engine, {}, "envdata");
}

void set_save_folder(Engine& engine, std::string_view folder) {
    std::string f(folder);
    // Only a backslash that is a character of its own ends the folder name.
    size_t last_char = 0;
    for (size_t i = 0; i < f.size(); ++i) {
        last_char = i;
        if (is_lead_byte(static_cast<unsigned char>(f[i]))) ++i;
    }
    if (!f.empty() && last_char == f.size() - 1 && f.back() == '\\') f.pop_back();
    if (!FileLookup::stays_inside(f)) report_refused_path(engine, f);
    engine.settings.save_folder = f;
    engine.persistence.log_folder = f;
}

void persistence_load_defaults(Engine& engine) {
    engine.persistence.globals_on = false;
    engine.logs.file_logging = false;
    engine.logs.label_logging = false;
    engine.read_flags.enabled = false;
    read_settings_save_folder(engine);
}

void persistence_after_definition(Engine& engine) {
    read_logs(engine);
    read_settings(engine);
}

bool write_persistent_file(Engine& engine, const std::filesystem::path& path, std::string_view bytes) {
    std::string error;
    bool written = write_file_atomic(path, bytes, &error, WriteMode::SkipIfUnchanged);
    auto& failed = engine.persistence.failed_writes;
    if (written)
        failed.erase(path.string());
    else if (failed.insert(path.string()).second)
        std::fprintf(stderr, "velmor: %s was not saved: %s\n", path.c_str(), error.c_str());
    return written;
}

void write_persistent_files(Engine& engine) {
    if (engine.read_flags.enabled) write_read_flags(engine);
    if (engine.persistence.globals_on && engine.persistence.globals_loaded) write_globals(engine);
    write_settings(engine);
    write_logs(engine);
}

} // namespace velmor
