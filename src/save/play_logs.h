// The file log and the label log: the files shown and the labels jumped to, over all runs.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace velmor {

struct Engine;

// A log holds at most this many entries of at most this many bytes: a text beyond either
// bound is not logged (and not found), and a file naming more entries reads as empty.
inline constexpr size_t max_log_entries = 10000;
inline constexpr size_t max_log_entry_bytes = 511;

// One log: its entries in the order they were first added, for the file, and a set to test.
struct LogList {
    std::vector<std::string> entries;
    std::unordered_set<std::string> index;

    bool contains(std::string_view text) const;
    // Adds the logged form of `text` unless it is present, too long or the log is full.
    void add(std::string_view text);
};

struct PlayLogs {
    // Entries are kept as logged: ASCII upper-cased, every '/' turned into '\'.
    LogList files;
    LogList labels;
    bool file_logging = false;  // `filelog`
    bool label_logging = false; // `labellog`

    bool has_file(std::string_view name) const { return files.contains(name); }
    bool has_label(std::string_view name) const { return labels.contains(name); }
    void add_file(std::string_view name) { files.add(name); }
    void add_label(std::string_view name) { labels.add(name); }
};

// The form a text is logged in: ASCII letters upper-cased, '/' as '\'; two-byte characters kept.
std::string log_key(std::string_view text);

// The log file: the entry count as "%d\n", then each entry between two '"' bytes with every
// byte XORed with the log key.
std::string encode_log(const LogList& log);
// Adds the entries of a log file to `log`. A damaged file gives what could be read before the
// damage; a negative or too large count gives nothing.
void decode_log(LogList& log, std::string_view bytes);

// After the definition block: reads the logs that `filelog` and `labellog` switched on.
void read_logs(Engine& engine);
// Writes the logs that are on and were read this run.
void write_logs(Engine& engine);

} // namespace velmor
