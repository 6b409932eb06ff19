// Loading the Script image, its header, the label index, command words and position lookup.
#include "core/script_image.h"

#include "build_settings.h"
#include "core/atomic_file.h"
#include "core/cp932.h"
#include "core/engine.h"
#include "core/error_report.h"

#include <algorithm>
#include <cerrno>
#ifdef __SSE2__
#include <emmintrin.h>
#endif
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace velmor {
namespace {

// Text-mode reading of a script file: CR LF becomes LF and a 0x1A byte ends the text. `text`
// may lie inside `out` at or after `length` (the conversion only ever shrinks).
void append_text_mode(ImageBuffer& out, size_t& length, std::string_view text) {
    char* dst = out.data() + length;
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end) {
#ifdef __SSE2__
        // Sixteen bytes at a time while there is neither a CR nor the end-of-file byte among them.
        const __m128i cr = _mm_set1_epi8('\r'), eof = _mm_set1_epi8('\x1a');
        while (end - p >= 16) {
            __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            int mask = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(block, cr), _mm_cmpeq_epi8(block, eof)));
            if (mask != 0) {
                auto take = static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
                // A whole store is safe once the output lags the input by a block; before that it
                // would overwrite input not yet read.
                if (p - dst >= 16)
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), block);
                else
                    std::memmove(dst, p, take);
                dst += take;
                p += take;
                break;
            }
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), block);
            dst += 16;
            p += 16;
        }
#endif
        if (p == end) break;
        char c = *p++;
        if (c == '\x1a') break;                           // the end of the file's text
        if (c == '\r' && p < end && *p == '\n') continue; // a lone CR stays
        *dst++ = c;
    }
    length = static_cast<size_t>(dst - out.data());
}

// Reads up to `capacity` bytes of a file into `out`; a file that cannot be read gives 0 bytes.
size_t read_file_into(const std::filesystem::path& path, char* out, size_t capacity) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    size_t done = 0;
    while (done < capacity) {
        ssize_t n = ::read(fd, out + done, capacity - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    ::close(fd);
    return done;
}

bool starts_with(const ScriptImage& image, int32_t offset, std::string_view prefix) {
    if (offset < 0 || static_cast<size_t>(offset) + prefix.size() > static_cast<size_t>(image.length))
        return false;
    return std::memcmp(image.bytes.data() + offset, prefix.data(), prefix.size()) == 0;
}

// The C library's atoi without its overflow: blanks, a sign, digits; saturates far above any limit.
int32_t header_number(const ScriptImage& image, int32_t offset) {
    int32_t i = offset;
    while (std::strchr(" \t\n\v\f\r", image.at(i)) && image.at(i) != '\0') ++i;
    bool negative = false;
    if (image.at(i) == '+' || image.at(i) == '-') negative = image.at(i++) == '-';
    int64_t value = 0;
    while (image.at(i) >= '0' && image.at(i) <= '9') {
        value = std::min<int64_t>(value * 10 + (image.at(i++) - '0'), 1000000000);
    }
    return negative ? 0 : static_cast<int32_t>(value); // a negative border means none
}

void start_image(ScriptImage& image, size_t total_size) {
    // Only the tail past the text needs zeros; load_script_from_files and load_script fill it.
    image.bytes.clear();
    image.bytes.resize(total_size + 2048);
    image.scratch_offset = static_cast<int32_t>(total_size + 512);
    image.file_ends.fill(0);
    image.line_feeds.clear();
    image.cursor = 0;
}

// Ends the text with its NUL; everything after it (the scratch zone) reads as zero bytes.
void finish_image(ScriptImage& image, size_t length) {
    std::fill(image.bytes.begin() + static_cast<std::ptrdiff_t>(length), image.bytes.end(), '\0');
    image.length = static_cast<int32_t>(length);
}

} // namespace

void ScriptImage::clear() {
    bytes.clear();
    length = 0;
    scratch_offset = 0;
    multi_file = false;
    single_file.clear();
    file_ends.fill(0);
    line_feeds.clear();
    cursor = 0;
}

int32_t ScriptImage::put_scratch(std::string_view text) {
    size_t need = static_cast<size_t>(scratch_offset) + text.size() + 2;
    if (bytes.size() < need) bytes.resize(need, '\0');
    std::memcpy(bytes.data() + scratch_offset, text.data(), text.size());
    bytes[scratch_offset + text.size()] = '\n';
    bytes[scratch_offset + text.size() + 1] = '\0';
    return scratch_offset;
}

void load_script_from_files(ScriptImage& image, const std::array<std::string, script_file_count>& files,
                            const std::array<bool, script_file_count>& present) {
    size_t total = 0;
    for (int n = 0; n < script_file_count; ++n)
        if (present[n]) total += files[n].size();
    start_image(image, total);
    image.multi_file = true;
    size_t length = 0;
    for (int n = 0; n < script_file_count; ++n) {
        if (present[n]) append_text_mode(image.bytes, length, files[n]);
        image.file_ends[n] = static_cast<int32_t>(length);
        image.bytes[length++] = '\n';
    }
    finish_image(image, length);
}

bool apply_script_header(ScriptImage& image) {
    if (starts_with(image, 0, ";mode800")) {
        image.screen_width = 800;
        image.screen_height = 600;
    } else if (starts_with(image, 0, ";mode400")) {
        image.screen_width = 400;
        image.screen_height = 300;
    } else if (starts_with(image, 0, ";mode320")) {
        image.screen_width = 320;
        image.screen_height = 240;
    }
    int32_t number_at = -1;
    if (starts_with(image, 0, ";value"))
        number_at = 6;
    else if (image.screen_width != 640 && starts_with(image, 8, ",value"))
        number_at = 14;
    if (number_at < 0) return true;
    image.global_border = header_number(image, number_at);
    return image.global_border <= max_global_border;
}

bool script_files_exist(FileLookup& files) {
    if (files.file_exists(scrambled_script_files[0]) || files.file_exists(scrambled_script_files[1]))
        return true;
    for (int n = 0; n < script_file_count; ++n) {
        const std::string plain = std::to_string(n) + ".txt";
        if (files.file_exists(plain) || (n <= 9 && files.file_exists("0" + plain))) return true;
    }
    return false;
}

std::string no_script_message(const std::string& dir) {
    return std::string("no script (0.txt \u2026 99.txt, ") + scrambled_script_files[1] + ", " +
           scrambled_script_files[0] + ") in " + dir;
}

void load_script(Engine& engine) {
    ScriptImage& image = engine.script;
    FileLookup& files = engine.game_files;
    const int old_width = image.screen_width, old_height = image.screen_height;

    auto name_of = [](int n, bool zero) { return (zero ? "0" : "") + std::to_string(n) + ".txt"; };
    bool multi = files.file_exists("0.txt") || files.file_exists("00.txt");
    std::optional<std::filesystem::path> single;
    unsigned char key = 0;
    if (!multi) {
        if ((single = files.find_file(scrambled_script_files[0])))
            key = build::zat_key;
        else if ((single = files.find_file(scrambled_script_files[1])))
            key = build::dat_key;
    }

    if (single) {
        std::string raw;
        if (!read_whole_file(*single, raw)) raw.clear();
        start_image(image, raw.size());
        image.multi_file = false;
        image.single_file = single->filename().string();
        for (size_t i = 0; i < raw.size(); ++i) image.bytes[i] = static_cast<char>(raw[i] ^ key);
        image.bytes[raw.size()] = '\n';
        finish_image(image, raw.size() + 1);
    } else {
        image.single_file.clear();
        // Both N.txt and 0N.txt count towards the size, though only one of them is read.
        std::array<std::filesystem::path, script_file_count> chosen;
        std::array<size_t, script_file_count> sizes{};
        size_t counted = 0;
        for (int n = 0; n < script_file_count; ++n) {
            auto plain = files.find_file(name_of(n, false));
            auto alt = n <= 9 ? files.find_file(name_of(n, true)) : std::nullopt;
            std::error_code ec;
            for (const auto& candidate : {plain, alt}) {
                if (!candidate) continue;
                uintmax_t size = std::filesystem::file_size(*candidate, ec);
                if (ec) continue;
                counted += size;
                if (chosen[n].empty()) {
                    chosen[n] = *candidate;
                    sizes[n] = size;
                }
            }
        }
        start_image(image, counted);
        image.multi_file = true;
        size_t length = 0;
        for (int n = 0; n < script_file_count; ++n) {
            // Read straight into the image, then convert the line ends in place.
            size_t got =
                chosen[n].empty() ? 0 : read_file_into(chosen[n], image.bytes.data() + length, sizes[n]);
            append_text_mode(image.bytes, length, std::string_view(image.bytes.data() + length, got));
            image.file_ends[n] = static_cast<int32_t>(length);
            image.bytes[length++] = '\n';
        }
        finish_image(image, length);
    }

    if (!apply_script_header(image)) {
        engine.platform.message_box(cp932_to_utf8(SJ("エラー")),
                                    cp932_to_utf8(SJ("グローバル変数設定に与える数字が大きすぎます。")),
                                    MessageBoxButtons::Ok, MessageBoxIcon::None);
        throw EngineExit{255};
    }
    if (image.screen_width != old_width || image.screen_height != old_height)
        engine.platform.set_screen_size(image.screen_width, image.screen_height);
}

Word read_word(Engine& engine) {
    ScriptImage& image = engine.script;
    Word word;
    // Local copies: the stores into the word could otherwise alias the image's fields.
    int32_t cursor = image.cursor;
    const char* const base = image.bytes.data();
    const auto size = static_cast<int64_t>(image.bytes.size());
    auto at = [&](int32_t i) { return i >= 0 && i < size ? base[i] : '\0'; };
    while (at(cursor) == ' ' || at(cursor) == '\t') ++cursor;
    for (;;) {
        char c = at(cursor);
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
        bool accepted = (c >= 'a' && c <= 'z') || c == '_' || (word.length > 0 && c >= '0' && c <= '9');
        if (!accepted) break;
        word.text[word.length++] = c;
        ++cursor;
        if (word.length == 255) {
            image.cursor = cursor;
            report_error(engine, SJ("命令エラー"), SJ("長すぎるトークンです:") + std::string(word.view()));
        }
    }
    word.text[word.length] = '\0';
    while (at(cursor) == ' ' || at(cursor) == '\t') ++cursor;
    image.cursor = cursor;
    return word;
}

void build_label_table(Engine& engine, std::vector<int32_t>* duplicates) {
    ScriptImage& image = engine.script;
    LabelTable& labels = engine.labels;
    labels.clear();
    image.cursor = 0;
    const char* base = image.bytes.data();
    const auto length = static_cast<size_t>(image.length);
    // A label is a '*' that is the first non-blank byte of a line, or that follows a label on
    // its line. Between labels only the '*' bytes need looking at, so they are found by memchr.
    bool at_line_start = true;
    for (;;) {
        if (!at_line_start) {
            size_t from = static_cast<size_t>(image.cursor);
            const void* star = from < length ? std::memchr(base + from, '*', length - from) : nullptr;
            if (!star) {
                image.cursor = image.length;
                return;
            }
            auto at = static_cast<int32_t>(static_cast<const char*>(star) - base);
            int32_t before = at;
            while (before > 0 && (base[before - 1] == ' ' || base[before - 1] == '\t')) --before;
            image.cursor = at + 1;
            if (before > 0 && base[before - 1] != '\n') continue;
            image.cursor = at;
            at_line_start = true;
        }
        char c = image.current();
        if (c == '\0') return;
        if (c == ' ' || c == '\t' || c == '\n') {
            ++image.cursor;
            continue;
        }
        if (c != '*') {
            at_line_start = false; // the rest of this line holds no label
            continue;
        }
        const int32_t star = image.cursor++;
        Word word = read_word(engine);
        std::string name(word.view());
        if (labels.index.count(name)) {
            if (!duplicates)
                report_error(engine, SJ("エラー"), SJ("ラベル*") + name + SJ("の多重定義です。"));
            duplicates->push_back(star);
            continue;
        }
        if (static_cast<int32_t>(labels.entries.size()) >= max_labels)
            report_error(engine, SJ("エラー"), SJ("ラベルが5000を超えました。"));
        while (image.current() == ' ' || image.current() == '\t') ++image.cursor;
        if (image.current() == '\n') ++image.cursor;
        labels.index.emplace(name, static_cast<int32_t>(labels.entries.size()));
        labels.entries.push_back({image.cursor, std::move(name)});
    }
}

int32_t find_label(Engine& engine, std::string_view name) {
    std::string key(name);
    for (auto& c : key)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    auto it = engine.labels.index.find(key);
    if (it == engine.labels.index.end())
        report_error(engine, SJ("ラベルエラー"), SJ("ラベル*") + std::string(name) + SJ("は存在しません"));
    if (engine.logs.label_logging) engine.logs.add_label(key);
    return engine.labels.entries[static_cast<size_t>(it->second)].position;
}

ScriptLocation locate(ScriptImage& image, int32_t offset) {
    if (image.line_feeds.empty() && image.length > 0) {
        const char* base = image.bytes.data();
        for (int32_t i = 0; i < image.length;) {
            const void* lf = std::memchr(base + i, '\n', static_cast<size_t>(image.length - i));
            if (!lf) break;
            auto at = static_cast<int32_t>(static_cast<const char*>(lf) - base);
            image.line_feeds.push_back(at);
            i = at + 1;
        }
    }
    offset = std::clamp(offset, 0, std::max(image.length, 0));
    auto lfs_before = [&](int32_t pos) { // LFs at offsets < pos
        return static_cast<int>(std::lower_bound(image.line_feeds.begin(), image.line_feeds.end(), pos) -
                                image.line_feeds.begin());
    };
    ScriptLocation loc;
    int lines = lfs_before(offset);
    if (!image.multi_file || offset == 0) {
        // One scrambled file: no file table to walk, so the line counts from the image start.
        loc.line = lines + 1;
        return loc;
    }
    // The file of the last byte before the offset is the number of files closed before it.
    const auto& ends = image.file_ends;
    int file = static_cast<int>(std::lower_bound(ends.begin(), ends.end(), offset - 1) - ends.begin());
    file = std::min(file, script_file_count - 1);
    int first_line = file > 0 ? lfs_before(ends[file - 1] + 1) : 0;
    loc.file = file;
    loc.line = lines - first_line + 1;
    return loc;
}

std::string script_file_name(Engine& engine, int file) {
    std::string plain = std::to_string(file) + ".txt";
    return engine.game_files.file_exists(plain) ? plain : "0" + plain;
}

ScriptPlace script_place(Engine& engine, int32_t offset) {
    ScriptImage& image = engine.script;
    ScriptLocation loc = locate(image, offset);
    if (!image.multi_file) {
        if (!image.single_file.empty()) return {image.single_file, loc.line};
    } else {
        auto exists = [&](int n) {
            const std::string plain = std::to_string(n) + ".txt";
            return engine.game_files.file_exists(plain) ||
                   (n <= 9 && engine.game_files.file_exists("0" + plain));
        };
        int file = loc.file;
        while (file > 0 && !exists(file)) --file;
        // Only the LF of each missing file lies between: the position is the line past the end.
        if (file != loc.file) loc = locate(image, image.file_ends[static_cast<size_t>(file)]);
    }
    return {script_file_name(engine, loc.file), loc.line};
}

std::string script_position(Engine& engine, int32_t offset) {
    ScriptPlace place = script_place(engine, offset);
    return place.file + " line:" + std::to_string(place.line);
}

} // namespace velmor
