// Simple archives: a count, a data start, then NUL-terminated names with offsets and sizes.
#include "archive/simple_archive.h"

namespace velmor {

// Reads a simple archive's directory front to back and looks a name up in it. open must succeed
// before next or fits, as it creates the reader and loads the count and data start.
bool SimpleArchiveReader::open(const std::filesystem::path& archive) {
    file = open_for_reading(archive);
    if (!file) return false;
    reader.emplace(file.get());
    return reader->be16(count) && reader->be32(data_start);
}

bool SimpleArchiveReader::next(SimpleArchiveHit& e) {
    ArchiveReader& r = *reader;
    uint32_t offset = 0;
    if (!r.c_string(e.name, 255) || !r.be32(offset) || !r.be32(e.size)) return false;
    // Widened to 64 bits so the sum cannot wrap.
    e.offset = uint64_t{data_start} + offset;
    return true;
}

bool SimpleArchiveReader::fits(const SimpleArchiveHit& e) const {
    // Subtracting avoids overflow: in a 100-byte file, offset 90 leaves 10, so size 20 fails.
    return e.offset <= reader->size() && e.size <= reader->size() - e.offset;
}

std::optional<SimpleArchiveHit> find_in_simple_archive(const std::filesystem::path& archive,
                                                       std::string_view request) {
    SimpleArchiveReader a;
    if (!a.open(archive)) return std::nullopt;
    SimpleArchiveHit e;
    for (uint32_t i = 0; i < a.count; ++i) {
        if (!a.next(e)) return std::nullopt;
        // The first match decides, even when its data does not fit.
        if (e.name == request) return a.fits(e) ? std::optional(e) : std::nullopt;
    }
    return std::nullopt;
}

} // namespace velmor
