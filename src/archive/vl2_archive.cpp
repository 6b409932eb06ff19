// VL2 archive reading: a data start, then quoted names with sizes, ended by 'e'.
#include "archive/vl2_archive.h"

#include "archive/archive_file.h"
#include "archive/archive_names.h"
#include "core/cp932.h"
#include "core/engine.h"
#include "core/error_report.h"

#include <cstdio>

namespace velmor {

namespace {

// Turns the lists at the head of numbered archives into one table keyed by lower-cased entry name.
// build_vl2_index goes through the archives in ascending number, read_vl2_entries parses each
// list, and index_archive stores the entries that fit. find_in_vl2 answers from that table alone
// and opens no archive, so the index has to be built before a lookup can succeed.
constexpr size_t max_name = 255;
constexpr uint8_t quote = 0x22, end_mark = 0x65;

[[noreturn]] void damaged(Engine& engine, const std::string& file) {
    report_error(engine, SJ("エラー"), SJ("アーカイブ\"") + file + SJ("\"が壊れています！"));
}

void index_archive(Engine& engine, int n, std::FILE* file) {
    std::vector<Vl2Listed> entries;
    if (!read_vl2_entries(file, entries)) damaged(engine, vl2_archive_name(n));
    const uint64_t bytes = ArchiveReader(file).size();
    // The offset test comes first so that `bytes - e.offset` cannot wrap, and the UINT32_MAX bound
    // keeps the narrowing cast lossless. A repeated name replaces the earlier entry, within one
    // archive too.
    for (auto& e : entries) {
        // An entry whose data lie past the end of the archive is left out: it reads as not found.
        if (e.offset <= bytes && e.size <= bytes - e.offset && e.offset + e.size <= UINT32_MAX)
            engine.archives.vl2_index.insert_or_assign(
                archive_lower_case(e.name),
                Vl2Entry{static_cast<uint8_t>(n), static_cast<uint32_t>(e.offset), e.size});
    }
}

} // namespace

bool read_vl2_entries(std::FILE* file, std::vector<Vl2Listed>& out) {
    ArchiveReader r(file);
    uint32_t data_start = 0;
    if (!r.le32(data_start)) return false;
    // Entries carry no offset of their own: each starts where the previous one ends. With a data
    // start of 100 and sizes 20 and 5, the offsets are 100 and 120.
    uint64_t offset = data_start;
    for (;;) {
        uint8_t c = 0;
        if (!r.u8(c) || (c != quote && c != end_mark)) return false;
        if (c == end_mark) return true;
        std::string name;
        for (;;) {
            if (!r.u8(c)) return false;
            if (c == quote) break;
            // A name of 255 bytes passes; a 256th byte before the closing quote makes the archive
            // damaged.
            if (name.size() == max_name) return false;
            name += static_cast<char>(c);
        }
        uint32_t size = 0;
        if (!r.le32(size)) return false;
        out.push_back({std::move(name), offset, size});
        offset += size;
    }
}

std::string vl2_archive_name(int archive) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d.vl2", archive);
    return buf;
}

void build_vl2_index(Engine& engine) {
    engine.archives.vl2_index.clear();
    for (int n = 0; n <= 99; ++n) {
        auto host = engine.game_files.find_file(vl2_archive_name(n));
        if (!host) continue;
        FilePtr file = open_for_reading(*host);
        if (file) index_archive(engine, n, file.get());
    }
}

std::optional<Vl2Hit> find_in_vl2(Engine& engine, std::string_view name) {
    if (!engine.archives.vl2_mode || name.size() > max_name) return std::nullopt;
    auto it = engine.archives.vl2_index.find(archive_lower_case(name));
    if (it == engine.archives.vl2_index.end()) return std::nullopt;
    const Vl2Entry& e = it->second;
    return Vl2Hit{vl2_archive_name(e.archive), e.archive, e.offset, e.size};
}

} // namespace velmor
