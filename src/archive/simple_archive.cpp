// Simple archives: a count, a data start, then NUL-terminated names with offsets and sizes.
#include "archive/simple_archive.h"

#include "archive/archive_file.h"

namespace velmor {

std::optional<SimpleArchiveHit> find_in_simple_archive(const std::filesystem::path& archive,
                                                       std::string_view request) {
    FilePtr file = open_for_reading(archive);
    if (!file) return std::nullopt;
    ArchiveReader r(file.get());
    uint16_t count = 0;
    uint32_t data_start = 0;
    if (!r.be16(count) || !r.be32(data_start)) return std::nullopt;
    std::string name;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t offset = 0, size = 0;
        if (!r.c_string(name, 255) || !r.be32(offset) || !r.be32(size)) return std::nullopt;
        if (name != request) continue;
        uint64_t at = uint64_t{data_start} + offset;
        if (at > r.size() || size > r.size() - at) return std::nullopt;
        return SimpleArchiveHit{name, at, size};
    }
    return std::nullopt;
}

} // namespace velmor
