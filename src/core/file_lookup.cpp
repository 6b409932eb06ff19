// Case-insensitive, separator-agnostic lookup in the game folder with cached folder listings, and
// the confinement of every name a game gives to its folders.
#include "core/file_lookup.h"

#include "core/cp932.h"

#include <dirent.h>
#include <sys/stat.h>

namespace velmor {

// Turns names given by a game into host paths. A name is split into components, and each is looked
// up by its folded key in a cached listing of the folder reached so far. Reads are confined first,
// by counting the components of the name itself, and only then resolved. Writes and deletes are
// resolved first and then judged by where the path really ends, because ".." may rightly lead from
// the game folder to the save folder. Listings are stored and searched by the key made here, so
// both sides must keep using the same folding.
std::string fold_file_name(std::string_view name) {
    // Bytewise lowering is right for UTF-8, whose multi-byte characters use only bytes from 0x80
    // up. A cp932 trail byte can equal an ASCII capital, so such names need the folding that knows
    // characters.
    if (is_valid_utf8(name)) {
        std::string out(name);
        for (auto& c : out)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
        return out;
    }
    return fold_ascii_case_cp932(name);
}

namespace {

bool is_absolute_name(std::string_view name) {
    if (name.empty()) return false;
    if (name[0] == '/' || name[0] == '\\') return true;
    // Setting bit 0x20 lowers a letter: 'C' (0x43) becomes 'c' (0x63). "C:a.txt" counts as
    // absolute even without a separator after the colon.
    const auto c = static_cast<unsigned char>(name[0] | 0x20);
    return name.size() >= 2 && c >= 'a' && c <= 'z' && name[1] == ':'; // a drive letter
}

// Compares whole components, so "/games/ab" is not within "/games/a", as a string prefix test
// would claim. The folder itself counts as within.
bool is_within(const std::filesystem::path& p, const std::filesystem::path& folder) {
    auto a = p.begin();
    for (auto b = folder.begin(); b != folder.end(); ++b, ++a) {
        if (b->empty()) continue; // the empty last element of a folder written with a trailing '/'
        if (a == p.end() || *a != *b) return false;
    }
    return true;
}

std::filesystem::path resolved(const std::filesystem::path& folder) {
    std::error_code ec;
    auto real = std::filesystem::weakly_canonical(folder.empty() ? "." : folder, ec);
    return ec ? folder : real;
}

} // namespace

FileLookup::FileLookup(std::filesystem::path root, std::vector<std::filesystem::path> write_roots,
                       RefusalHandler refused)
    : root_(std::move(root)), refused_(std::move(refused)) {
    // Kept with links resolved because check_writable compares them with resolved paths; root_
    // itself stays as given.
    write_roots_.push_back(resolved(root_));
    for (const auto& r : write_roots) write_roots_.push_back(resolved(r));
}

bool FileLookup::stays_inside(std::string_view name) {
    if (is_absolute_name(name)) return false;
    int depth = 0;
    for (const auto& part : split(name)) {
        if (part == "..") {
            // Fails at the first step above the folder, even if later parts lead back: "a/../b"
            // passes, "../game/b" does not.
            if (--depth < 0) return false;
        } else if (part != ".") {
            ++depth;
        }
    }
    return true;
}

void FileLookup::refuse(std::string_view name) {
    if (refused_) refused_(std::string(name));
    // Reached when there is no handler or it returned; callers rely on not coming back.
    throw PathRefused(std::string(name));
}

void FileLookup::check_writable(std::string_view name, const std::filesystem::path& host) {
    // A link at the end that leads nowhere yet would be followed to wherever it points.
    struct stat st {};
    if (::lstat(host.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && ::stat(host.c_str(), &st) != 0)
        refuse(name);
    std::error_code ec;
    // Accepts a path whose last parts do not exist yet, which a new file needs.
    const auto real = std::filesystem::weakly_canonical(host, ec);
    if (ec) refuse(name);
    for (const auto& folder : write_roots_)
        if (is_within(real, folder)) return;
    refuse(name);
}

std::vector<std::string> FileLookup::split(std::string_view name) {
    std::vector<std::string> parts;
    std::string current;
    for (size_t i = 0; i < name.size(); ++i) {
        auto c = static_cast<unsigned char>(name[i]);
        if (is_lead_byte(c) && i + 1 < name.size()) {
            // A trail byte may be 0x5C: it is part of the character, not a separator.
            current += name[i];
            current += name[++i];
        } else if (c == '\\' || c == '/') {
            // Empty parts are dropped, so "a//b/" gives "a" and "b". The clear is needed because a
            // moved-from string has no specified content.
            if (!current.empty()) parts.push_back(std::move(current));
            current.clear();
        } else {
            current += name[i];
        }
    }
    if (!current.empty()) parts.push_back(std::move(current));
    return parts;
}

const FileLookup::Listing* FileLookup::listing(const std::filesystem::path& dir) {
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return nullptr;
    int64_t mtime = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    Listing& l = listings_[dir.string()];
    // A new entry starts at -1, so its first use reads the folder; later a changed modification
    // time forces a new read.
    if (l.mtime_ns == mtime) return &l;
    l.names.clear();
    l.mtime_ns = mtime;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (dirent* e = ::readdir(d)) {
            std::string n = e->d_name;
            if (n == "." || n == "..") continue;
            l.names[fold_file_name(n)].push_back(n);
        }
        ::closedir(d);
    }
    return &l;
}

std::optional<std::string> FileLookup::match(const std::filesystem::path& dir, std::string_view component) {
    const Listing* l = listing(dir);
    if (!l) return std::nullopt;
    auto try_key = [&](std::string_view candidate) -> std::optional<std::string> {
        auto it = l->names.find(fold_file_name(candidate));
        if (it == l->names.end()) return std::nullopt;
        // Prefer the exact spelling when the disk holds several that fold alike.
        for (const auto& n : it->second)
            if (n == candidate) return n;
        return it->second.front();
    };
    // The bytes as given come first, then their UTF-8 form, so a raw cp932 name on disk wins over
    // a converted one.
    if (auto hit = try_key(component)) return hit;
    if (!is_valid_utf8(component)) {
        if (auto hit = try_key(cp932_to_utf8(component))) return hit;
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> FileLookup::resolve(std::string_view name, bool whole) {
    auto parts = split(name);
    if (parts.empty()) return std::nullopt;
    std::filesystem::path p = root_;
    for (const auto& part : parts) {
        if (part == ".") continue;
        if (part == "..") {
            p = p.parent_path();
            continue;
        }
        if (auto hit = match(p, part)) {
            p /= *hit;
        } else {
            // With `whole` set, a missing component ends the lookup, the last one included;
            // otherwise the rest is appended in UTF-8.
            if (whole) return std::nullopt;
            p /= is_valid_utf8(part) ? part : cp932_to_utf8(part);
        }
    }
    return p;
}

std::optional<std::filesystem::path> FileLookup::find(std::string_view name) {
    if (!stays_inside(name)) refuse(name);
    return resolve(name, true);
}

std::optional<std::filesystem::path> FileLookup::find_file(std::string_view name) {
    auto p = find(name);
    if (!p) return std::nullopt;
    struct stat st {};
    if (::stat(p->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return p;
}

std::optional<std::filesystem::path> FileLookup::find_file_to_change(std::string_view name) {
    if (is_absolute_name(name)) refuse(name);
    // Resolved without asking for existence, so a forbidden target is refused even when nothing is
    // there.
    auto p = resolve(name, false);
    if (!p) return std::nullopt;
    check_writable(name, *p);
    struct stat st {};
    if (::stat(p->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return p;
}

std::filesystem::path FileLookup::path_for_write(std::string_view name) {
    if (is_absolute_name(name)) refuse(name);
    // A name without components, such as an empty one, stands for the root folder.
    auto p = resolve(name, false).value_or(root_);
    check_writable(name, p);
    return p;
}

} // namespace velmor
