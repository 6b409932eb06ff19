// The state the data commands keep between statements: the random generator, the open CSV file,
// the version lines and the general result register.
#pragma once

#include "archive/archive_file.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>

namespace velmor {

inline constexpr size_t max_version_line_bytes = 255;

// At most one CSV file is open at a time.
struct CsvFile {
    FilePtr stream; // null while no file is open
    std::string name;
    std::filesystem::path path; // where it was opened: the copy's path for an extracted one
    bool writing = false;
    bool scrambled = false;
    bool at_start = false;  // writing: no record written yet
    bool extracted = false; // a copy out of an archive in the temporary folder, deleted on close
    bool hit_end = false;   // a read ran into the end of the file

    bool open() const { return stream != nullptr; }
};

// Two fields of two lifetimes, each with its own step: the generator is seeded at every script
// load (data_load_defaults), the CSV file is closed by `reset` (close_csv_file). Neither goes
// into a save.
struct DataState {
    // The C library's generator.
    uint32_t random_state = 1;
    CsvFile csv;
};

} // namespace velmor
