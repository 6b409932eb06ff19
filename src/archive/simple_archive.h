// The simple archive format the engine reads itself when an `arc` entry names vlmrunarc.dll.
#pragma once

#include "archive/archive_file.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace velmor {

struct SimpleArchiveHit {
    std::string name;    // as stored
    uint64_t offset = 0; // absolute
    uint32_t size = 0;
};

// A simple archive opened for reading its entries in order (the lookup and velmor-pack).
struct SimpleArchiveReader {
    FilePtr file;
    std::optional<ArchiveReader> reader;
    uint16_t count = 0;
    uint32_t data_start = 0;

    // False when the file cannot be opened or its header is cut short.
    bool open(const std::filesystem::path& archive);
    // The next entry; false when it is cut short.
    bool next(SimpleArchiveHit& e);
    // Whether the entry's data lie inside the file.
    bool fits(const SimpleArchiveHit& e) const;
};

// The first entry whose stored name equals `request` byte for byte. A missing or damaged
// archive, or an entry whose data lie past its end, is not found.
std::optional<SimpleArchiveHit> find_in_simple_archive(const std::filesystem::path& archive,
                                                       std::string_view request);

} // namespace velmor
