// Where the persistent files live and when they are written: the state shared by gloval.sav,
// kidoku.dat, envdata and the two logs.
#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <string_view>

namespace velmor {

struct Engine;

struct PersistenceState {
    bool globals_on = false; // `globalon`: gloval.sav is written with the other files
    // The logs' folder: moved only by `savedir`, not by the save folder read from envdata.
    std::string log_folder;

    // A file is written back only once this run has read it: an engine stopped by an error in
    // the definition block must not replace the player's files with defaults.
    bool globals_loaded = false;
    bool settings_loaded = false;
    bool file_log_loaded = false;
    bool label_log_loaded = false;

    // Files whose last write failed: each failure is told once, not at every click wait.
    std::set<std::string> failed_writes;
};

// The host path of a file of the save folder (`savedir`, else the --save-dir folder), found
// without regard to case; for a file that does not exist yet, where it is to be created. The
// `savedir` folder is taken inside the --save-dir folder, whatever separators it is written with.
std::filesystem::path save_file_path(Engine& engine, std::string_view name);
// The same for the two logs, which follow `savedir` only.
std::filesystem::path log_file_path(Engine& engine, std::string_view name);
// envdata, always directly in the --save-dir folder.
std::filesystem::path settings_file_path(Engine& engine);

// `savedir`: the save folder and the logs' folder. A trailing backslash is dropped (a trail
// byte 0x5C of a two-byte character is part of the name and stays).
void set_save_folder(Engine& engine, std::string_view folder);

// Load-sequence defaults: the definition block gives `globalon`, `kidokuskip` and the logs
// anew; the save folder is taken early from envdata so gloval.sav is read from there.
void persistence_load_defaults(Engine& engine);
// After the definition block: the logs that were switched on are read, then envdata is taken.
void persistence_after_definition(Engine& engine);

// Writes one persistent file atomically when its bytes changed. A failure is told on stderr
// (once until the file can be written again) and leaves the old file intact.
bool write_persistent_file(Engine& engine, const std::filesystem::path& path, std::string_view bytes);

// Writes kidoku.dat, gloval.sav, envdata and the logs that are on, each atomically and only
// when its bytes changed. A file that cannot be written is told on stderr and skipped.
void write_persistent_files(Engine& engine);

} // namespace velmor
