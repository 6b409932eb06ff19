// Atomic whole-file writes for every file the engine keeps between runs.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace velmor {

enum class WriteMode { Always, SkipIfUnchanged };

// Writes `data` to a temporary file in the same folder, syncs it and renames it over `path`, so a
// crash or a full disk leaves either the old file or the new one, never a mix. On failure returns
// false, sets `error` and leaves the old file untouched.
bool write_file_atomic(const std::filesystem::path& path, std::string_view data, std::string* error = nullptr,
                       WriteMode mode = WriteMode::Always);

// Whether `name` is one the writer gives its temporary files: ".NAME.XXXXXX".
bool is_atomic_temporary_name(std::string_view name);
// Removes the temporary files a killed writer left directly in `folder`. Only for a folder no
// other engine can be writing in (its instance lock is held).
void remove_stale_temporaries(const std::filesystem::path& folder);

// Reads a whole regular file; false when it cannot be read.
bool read_whole_file(const std::filesystem::path& path, std::string& out);

} // namespace velmor
