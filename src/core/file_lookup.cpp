// Case-insensitive, separator-agnostic lookup in the game folder with cached folder listings.
#include "core/file_lookup.h"

#include "core/cp932.h"

#include <dirent.h>
#include <sys/stat.h>

namespace velmor {

std::string fold_file_name(std::string_view name) {
    if (is_valid_utf8(name)) {
        std::string out(name);
        for (auto& c : out)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
        return out;
    }
    return fold_ascii_case_cp932(name);
}

FileLookup::FileLookup(std::filesystem::path root) : root_(std::move(root)) {}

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
    if (auto hit = try_key(component)) return hit;
    if (!is_valid_utf8(component)) {
        if (auto hit = try_key(cp932_to_utf8(component))) return hit;
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> FileLookup::find(std::string_view name) {
    std::filesystem::path p = root_;
    auto parts = split(name);
    if (parts.empty()) return std::nullopt;
    for (const auto& part : parts) {
        if (part == ".") continue;
        if (part == "..") {
            p = p.parent_path();
            continue;
        }
        auto hit = match(p, part);
        if (!hit) return std::nullopt;
        p /= *hit;
    }
    return p;
}

std::optional<std::filesystem::path> FileLookup::find_file(std::string_view name) {
    auto p = find(name);
    if (!p) return std::nullopt;
    struct stat st {};
    if (::stat(p->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return p;
}

std::filesystem::path FileLookup::path_for_write(std::string_view name) {
    if (auto existing = find(name)) return *existing;
    auto parts = split(name);
    std::filesystem::path p = root_;
    for (size_t i = 0; i < parts.size(); ++i) {
        const std::string& part = parts[i];
        if (part == ".") continue;
        if (part == "..") {
            p = p.parent_path();
            continue;
        }
        auto hit = i + 1 < parts.size() ? match(p, part) : std::nullopt;
        p /= hit ? *hit : (is_valid_utf8(part) ? part : cp932_to_utf8(part));
    }
    return p;
}

} // namespace velmor
