// The file log and the label log: the files shown and the labels jumped to, over all runs.
#pragma once

#include <string>
#include <string_view>
#include <unordered_set>

namespace velmor {

struct PlayLogs {
    // Entries are kept as logged: ASCII upper-cased, every '/' turned into '\'.
    std::unordered_set<std::string> files;
    std::unordered_set<std::string> labels;
    bool file_logging = false;  // `filelog`
    bool label_logging = false; // `labellog`

    bool has_file(std::string_view name) const;
    bool has_label(std::string_view name) const;
    void add_label(std::string_view name);
};

// The form a text is logged in: ASCII letters upper-cased, '/' as '\'; two-byte characters kept.
std::string log_key(std::string_view text);

} // namespace velmor
