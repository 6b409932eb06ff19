// Atomic whole-file writes for every file the engine keeps between runs.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace velmor {

enum class WriteMode { Always, SkipIfUnchanged };
// Durable: synced before and after the rename, so it survives a power loss. Replaced: renamed
// over the old file unsynced, for files made again from others (a stale or lost one is noticed
// by its reader): readers still see the old file or the whole new one, never a mix.
enum class WriteSync { Durable, Replaced };

// Writes `data` to a temporary file in the same folder, syncs it and renames it over `path`, so a
// crash or a full disk leaves either the old file or the new one, never a mix. On failure returns
// false, sets `error` and leaves the old file untouched.
bool write_file_atomic(const std::filesystem::path& path, std::string_view data, std::string* error = nullptr,
                       WriteMode mode = WriteMode::Always, WriteSync sync = WriteSync::Durable);

// Whether `name` is one the writer gives its temporary files: ".NAME.XXXXXX".
bool is_atomic_temporary_name(std::string_view name);
// Removes the temporary files a killed writer left directly in `folder`. Only for a folder no
// other engine can be writing in (its instance lock is held).
void remove_stale_temporaries(const std::filesystem::path& folder);

// Reads a whole regular file; false when it cannot be read.
bool read_whole_file(const std::filesystem::path& path, std::string& out);

} // namespace velmor
