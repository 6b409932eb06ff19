// Game-folder file lookup with the rules of the Windows games it runs: names are relative to the
// folder, compared without regard to ASCII case per path component, with `\` or `/` between
// components; a cp932 name matches a file stored under that name as raw bytes or as UTF-8.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace velmor {

class FileLookup {
public:
    explicit FileLookup(std::filesystem::path root = {});

    const std::filesystem::path& root() const { return root_; }

    // The host path of an existing entry named by the script, or nullopt.
    std::optional<std::filesystem::path> find(std::string_view name);
    // Like find, but only a regular file counts.
    std::optional<std::filesystem::path> find_file(std::string_view name);
    bool file_exists(std::string_view name) { return find_file(name).has_value(); }

    // Where a file named by the script is to be written: the existing entry if there is one,
    // else its folder (found case-insensitively) joined with the last component as UTF-8.
    std::filesystem::path path_for_write(std::string_view name);

    // Forget cached listings (after the engine or a started program changed the folder).
    void invalidate() { listings_.clear(); }

private:
    struct Listing {
        int64_t mtime_ns = -1;
        // folded name -> names on disk (several can fold alike on a case-sensitive disk)
        std::unordered_map<std::string, std::vector<std::string>> names;
    };

    const Listing* listing(const std::filesystem::path& dir);
    std::optional<std::string> match(const std::filesystem::path& dir, std::string_view component);
    static std::vector<std::string> split(std::string_view name);

    std::filesystem::path root_;
    std::unordered_map<std::string, Listing> listings_;
};

// The key a name is compared by: ASCII letters lowered; multi-byte characters untouched.
std::string fold_file_name(std::string_view name);

} // namespace velmor
