// velmor-pack's work, on the engine's own archive readers and writers.
#include "archive/archive_pack.h"

#include "archive/archive_file.h"
#include "archive/archive_names.h"
#include "archive/archive_writer.h"
#include "archive/lzss.h"
#include "archive/simple_archive.h"
#include "archive/vl2_archive.h"
#include "archive/vla_archive.h"
#include "core/atomic_file.h"
#include "core/cp932.h"
#include "core/file_lookup.h"
#include "core/script_image.h"

#include <algorithm>
#include <limits>
#include <set>

namespace velmor {
namespace fs = std::filesystem;

namespace {

// Creates, lists and unpacks archives, and turns a script folder into one scrambled image. Packing
// goes from collect_pack_inputs, which settles the names, to create_archive, which builds the
// whole archive in memory before writing it. Unpacking starts from list_archive, whose
// range-checked entries carry the file positions that read_packed_entry reads from;
// extract_archive joins the two. Problems found on the way are thrown as PackError, and nothing is
// kept between calls.
constexpr size_t max_name = 255;

std::string lower_ext(const fs::path& p) {
    std::string e = p.extension().string();
    for (auto& c : e) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return e;
}

std::string read_input(const fs::path& file) {
    std::string bytes;
    if (!read_whole_file(file, bytes)) throw PackError("cannot read " + file.string());
    return bytes;
}

std::string archive_name_for(const fs::path& relative) {
    std::string utf8;
    for (const auto& part : relative) {
        if (!utf8.empty()) utf8 += '\\';
        utf8 += part.string();
    }
    std::string name = utf8_to_cp932(utf8);
    // Converting back and comparing catches any character the conversion replaced or dropped,
    // which would otherwise be stored under a wrong name.
    if (cp932_to_utf8(name) != utf8)
        throw PackError(relative.string() + ": the name has characters cp932 lacks");
    // Counted in cp932 bytes, not characters: 128 double-byte characters make 256 bytes and are
    // refused.
    if (name.size() > max_name) throw PackError(relative.string() + ": the name is longer than 255 bytes");
    return archive_lower_case(name);
}

} // namespace

ArchiveFormat archive_format_of(const fs::path& archive) {
    // The extension is lowered first, so "DATA.VLA" counts as VLA too.
    std::string e = lower_ext(archive);
    if (e == ".vla") return ArchiveFormat::Vla;
    if (e == ".vl2") return ArchiveFormat::Vl2;
    return ArchiveFormat::Simple;
}

std::vector<PackInput> collect_pack_inputs(const fs::path& base, const std::vector<std::string>& paths) {
    std::vector<PackInput> out;
    std::set<std::string> names;
    auto add = [&](const fs::path& file) {
        fs::path relative = file.lexically_relative(base);
        // The relative path is empty when none can be formed, and starts with ".." when the file
        // is not below base: "save/x" seen from "game" is "../save/x".
        if (relative.empty() || *relative.begin() == "..")
            throw PackError(file.string() + " lies outside " + base.string());
        PackInput in{file, archive_name_for(relative)};
        // The names are already lowered, so "A.txt" and "a.txt" in one folder clash here, as does
        // a file given both by itself and through its folder.
        if (!names.insert(in.name).second) throw PackError(file.string() + ": named twice");
        out.push_back(std::move(in));
    };
    for (const auto& p : paths) {
        // An absolute p replaces base in this join; the check in add then accepts it only if it
        // lies below base.
        fs::path path = (base / p).lexically_normal();
        std::error_code ec;
        if (fs::is_directory(path, ec)) {
            std::vector<fs::path> files;
            for (const auto& e : fs::recursive_directory_iterator(path, ec))
                if (e.is_regular_file()) files.push_back(e.path());
            // Directory iteration has no defined order; sorting gives the same folder the same
            // entry order each time.
            std::sort(files.begin(), files.end());
            for (const auto& f : files) add(f);
        } else if (fs::is_regular_file(path, ec)) {
            add(path);
        } else {
            throw PackError("no file or folder " + path.string());
        }
    }
    return out;
}

void create_archive(const fs::path& archive, ArchiveFormat format, const std::vector<PackInput>& inputs,
                    bool compress) {
    std::string bytes;
    uint64_t total = 0;
    // Counts the bytes as they will be stored, so compressed entries count with their coded size.
    // It runs after each file, which stops an oversized job before the remaining files are read.
    auto count_in = [&](size_t n) {
        total += n;
        if (total > std::numeric_limits<uint32_t>::max())
            throw PackError("more than 4 GiB of data: split it");
    };
    if (format == ArchiveFormat::Vla) {
        if (inputs.size() > 0xffff) throw PackError("more than 65535 files in one VLA archive");
        std::vector<VlaFile> files;
        for (const auto& in : inputs) {
            VlaFile f{in.name, read_input(in.file)};
            if (compress) {
                std::string coded = lzss_encode(f.data);
                // A coded form of equal size is dropped too, since it would cost decoding and save
                // nothing.
                if (coded.size() < f.data.size()) {
                    // Must come before the move below, which replaces the data whose size is
                    // recorded here.
                    f.unpacked = static_cast<int64_t>(f.data.size());
                    f.data = std::move(coded);
                    f.kind = static_cast<uint8_t>(Compression::Lzss);
                }
            }
            count_in(f.data.size());
            files.push_back(std::move(f));
        }
        bytes = make_vla(files);
    } else {
        if (format == ArchiveFormat::Simple && inputs.size() > 0xffff)
            throw PackError("more than 65535 files in one archive");
        // The compress flag has no effect on these two formats; their files are stored as read.
        std::vector<NamedData> files;
        for (const auto& in : inputs) {
            files.push_back({in.name, read_input(in.file)});
            count_in(files.back().data.size());
        }
        bytes = format == ArchiveFormat::Vl2 ? make_vl2(files) : make_simple_archive(files);
    }
    std::string error;
    if (!write_file_atomic(archive, bytes, &error)) throw PackError(error);
}

std::vector<PackedEntry> list_archive(const fs::path& archive, ArchiveFormat format, uint32_t prefix) {
    std::vector<PackedEntry> out;
    const std::string damaged = archive.string() + ": not a readable archive (damaged or cut short)";
    if (format == ArchiveFormat::Vla) {
        VlaReader r;
        bool missing = false;
        if (!r.open(archive, prefix, missing))
            throw PackError(missing ? "cannot open " + archive.string() : damaged);
        for (uint32_t i = 0; i < r.count; ++i) {
            ArchiveEntry e;
            if (!r.next(e)) throw PackError(damaged);
            if (!vla_entry_fits(e, r.bytes)) throw PackError(damaged + ": entry " + cp932_to_utf8(e.name));
            // The stored offset does not count the prefix. Adding it gives a position in the file,
            // which is what read_packed_entry expects; widening to 64 bits first keeps the sum
            // from wrapping.
            out.push_back({e.name, e.kind, uint64_t{e.offset} + prefix, e.stored_size, e.unpacked_size});
        }
    } else if (format == ArchiveFormat::Vl2) {
        FilePtr file = open_for_reading(archive);
        if (!file) throw PackError("cannot open " + archive.string());
        std::vector<Vl2Listed> entries;
        if (!read_vl2_entries(file.get(), entries)) throw PackError(damaged);
        const uint64_t size = ArchiveReader(file.get()).size();
        for (auto& e : entries) {
            // Subtracting after the first test avoids a sum of offset and size that could wrap and
            // seem to fit.
            if (e.offset > size || e.size > size - e.offset)
                throw PackError(damaged + ": entry " + cp932_to_utf8(e.name));
            out.push_back({e.name, 0, e.offset, e.size, e.size});
        }
    } else {
        SimpleArchiveReader r;
        // A file handle that is set means the file opened but its header could not be read.
        if (!r.open(archive)) throw PackError(r.file ? damaged : "cannot open " + archive.string());
        for (uint32_t i = 0; i < r.count; ++i) {
            SimpleArchiveHit e;
            if (!r.next(e)) throw PackError(damaged);
            if (!r.fits(e)) throw PackError(damaged + ": entry " + cp932_to_utf8(e.name));
            out.push_back({e.name, 0, e.offset, e.size, e.size});
        }
    }
    return out;
}

// The entry must come from a listing of this same archive, as its offset and sizes are used
// directly.
std::string read_packed_entry(const fs::path& archive, const PackedEntry& entry) {
    FilePtr file = open_for_reading(archive);
    std::vector<uint8_t> stored;
    if (!file || !read_exactly(file.get(), entry.offset, entry.stored_size, stored))
        throw PackError("cannot read " + cp932_to_utf8(entry.name) + " from " + archive.string());
    if (entry.kind != static_cast<uint8_t>(Compression::Lzss))
        return std::string(stored.begin(), stored.end());
    if (entry.unpacked_size > lzss_max_output(entry.stored_size))
        throw PackError(cp932_to_utf8(entry.name) + ": its unpacked size cannot come from its data");
    // A fresh window, as in a freshly started engine.
    LzssWindow window{};
    std::string out(entry.unpacked_size, '\0');
    size_t n =
        lzss_decode(window, stored, std::span<uint8_t>(reinterpret_cast<uint8_t*>(out.data()), out.size()));
    // Data that decodes to fewer bytes than announced gives a shorter result, not one padded with
    // zeros.
    out.resize(n);
    return out;
}

std::vector<fs::path> extract_archive(const fs::path& archive, ArchiveFormat format, const fs::path& folder,
                                      const std::vector<std::string>& only, uint32_t prefix) {
    std::vector<fs::path> written;
    std::set<std::string> done, wanted;
    // Requests get the same form as the keys below: "Data/A.bmp" becomes "data\a.bmp". An empty
    // list selects every entry.
    for (const auto& name : only) wanted.insert(archive_lower_case(with_backslashes(utf8_to_cp932(name))));
    auto entries = list_archive(archive, format, prefix);
    // VL2: the last entry of a name wins, elsewhere the first (as the engine looks them up).
    if (format == ArchiveFormat::Vl2) std::reverse(entries.begin(), entries.end());
    for (const auto& e : entries) {
        const std::string key = archive_lower_case(e.name);
        if (!wanted.empty() && !wanted.count(key)) continue;
        // Skips later entries of a name already taken, and records the name for the check at the
        // end.
        if (!done.insert(key).second) continue;
        std::string utf8 = cp932_to_utf8(e.name);
        if (!FileLookup::stays_inside(e.name) || utf8.empty())
            throw PackError(archive.string() + ": the entry name " + utf8 + " would leave the folder");
        std::replace(utf8.begin(), utf8.end(), '\\', '/');
        fs::path target = folder / fs::path(utf8).lexically_normal();
        std::error_code ec;
        // The error code is not examined; if the folder cannot be made, the write below is what
        // fails.
        fs::create_directories(target.parent_path(), ec);
        std::string error;
        if (!write_file_atomic(target, read_packed_entry(archive, e), &error)) throw PackError(error);
        written.push_back(target);
    }
    // Runs after the loop, so the files that were found are already on disk when a missing name is
    // reported.
    for (const auto& w : wanted)
        if (!done.count(w)) throw PackError(archive.string() + " holds no " + cp932_to_utf8(w));
    return written;
}

std::string scramble_script_folder(const fs::path& game_dir, unsigned char key) {
    FileLookup files(game_dir);
    std::array<std::string, script_file_count> texts;
    std::array<bool, script_file_count> present{};
    bool any = false;
    for (int n = 0; n < script_file_count; ++n) {
        // N.txt before 0N.txt, as the engine chooses.
        for (const std::string& name :
             {std::to_string(n) + ".txt", n <= 9 ? "0" + std::to_string(n) + ".txt" : ""}) {
            // For 7 the candidates are "7.txt" and "07.txt", and the second is skipped once the
            // first was found; from 10 on the second is empty.
            if (name.empty() || present[n]) continue;
            if (auto path = files.find_file(name)) {
                texts[n] = read_input(*path);
                present[n] = any = true;
            }
        }
    }
    if (!any) throw PackError("no script (0.txt \u2026 99.txt) in " + game_dir.string());
    ScriptImage image;
    load_script_from_files(image, texts, present);
    // The engine ends a scrambled script with its own line feed.
    std::string out(image.bytes.data(), static_cast<size_t>(image.length) - 1);
    // XOR undoes itself, so applying the same key again restores the text; key 0 leaves it
    // unchanged.
    for (auto& c : out) c = static_cast<char>(c ^ key);
    return out;
}

} // namespace velmor
