// Game-folder file lookup with the rules of the Windows games it runs: names are relative to the
// folder, compared without regard to ASCII case per path component, with `\` or `/` between
// components; a cp932 name matches a file stored under that name as raw bytes or as UTF-8. Names
// are confined: none reads outside the folder, none writes or deletes outside the write folders.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace velmor {

// A name that is absolute or leads out of the folders it may reach (the name as given, cp932).
struct PathRefused : std::runtime_error {
    explicit PathRefused(std::string refused)
        : std::runtime_error("path outside the game's folders: " + refused), name(std::move(refused)) {}
    std::string name;
};

class FileLookup {
public:
    // Told the name of every refused path; the engine's reports an error and does not return.
    // Without one (or when it returns) PathRefused is thrown.
    using RefusalHandler = std::function<void(const std::string& name)>;

    // Reads stay inside `root`; writes and deletes may also reach the `write_roots` (the save
    // folder), and never through a link that leads out of them.
    explicit FileLookup(std::filesystem::path root = {}, std::vector<std::filesystem::path> write_roots = {},
                        RefusalHandler refused = {});

    const std::filesystem::path& root() const { return root_; }
    const RefusalHandler& refusal_handler() const { return refused_; }

    // The host path of an existing entry named by the script, or nullopt.
    std::optional<std::filesystem::path> find(std::string_view name);
    // Like find, but only a regular file counts.
    std::optional<std::filesystem::path> find_file(std::string_view name);
    bool file_exists(std::string_view name) { return find_file(name).has_value(); }
    // An existing regular file the script may delete or overwrite, or nullopt.
    std::optional<std::filesystem::path> find_file_to_change(std::string_view name);

    // Where a file named by the script is to be written: the existing entry if there is one,
    // else its folder (found case-insensitively) joined with the last component as UTF-8.
    std::filesystem::path path_for_write(std::string_view name);

    // False for a name that is absolute or climbs above the folder with "..".
    static bool stays_inside(std::string_view name);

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
    // The host path of `name`, existing components matched as on disk, the rest as given; null
    // when a component before the last does not exist and `whole` asks for all of them.
    std::optional<std::filesystem::path> resolve(std::string_view name, bool whole);
    // Refuses (does not return) unless `host`, followed through every link, is in a write root.
    void check_writable(std::string_view name, const std::filesystem::path& host);
    [[noreturn]] void refuse(std::string_view name);

    std::filesystem::path root_;
    std::vector<std::filesystem::path> write_roots_; // root_ first; links resolved
    RefusalHandler refused_;
    std::unordered_map<std::string, Listing> listings_;
};

// The key a name is compared by: ASCII letters lowered; multi-byte characters untouched.
std::string fold_file_name(std::string_view name);

} // namespace velmor
