// The file log and the label log, and their files Vlmrflog.dat and Vlmrllog.dat.
#include "save/play_logs.h"

#include "build_settings.h"
#include "core/atomic_file.h"
#include "core/cp932.h"
#include "core/engine.h"
#include "save/persistence.h"

#include <charconv>

namespace velmor {
namespace {

// Keeps each log as a folded list without duplicates and converts it to and from its file form.
// Decoded entries go through LogList::add, so texts from a file meet the same bounds and folding
// as texts logged during play. read_logs has to run after the logging switches are set, because it
// also sets the loaded marks without which write_logs leaves a file alone.
constexpr const char* file_log_name = "Vlmrflog.dat";
constexpr const char* label_log_name = "Vlmrllog.dat";

// XOR with the same key undoes itself, so this one function serves both encode_log and decode_log.
std::string scrambled(std::string_view text) {
    std::string out(text);
    for (auto& c : out) c = static_cast<char>(static_cast<unsigned char>(c) ^ build::log_scramble_key);
    return out;
}

void read_log(Engine& engine, LogList& log, const char* name) {
    std::string bytes;
    if (read_whole_file(log_file_path(engine, name), bytes)) decode_log(log, bytes);
}

} // namespace

std::string log_key(std::string_view text) {
    std::string out(text);
    for (size_t i = 0; i < out.size(); ++i) {
        auto c = static_cast<unsigned char>(out[i]);
        // The trail byte is stepped over because it can have the value of an ASCII letter: in 0x83
        // 0x61 the 0x61 must not become 0x41.
        if (is_lead_byte(c))
            ++i;
        else if (c >= 'a' && c <= 'z')
            out[i] = static_cast<char>(c - 32);
        else if (c == '/')
            out[i] = '\\';
    }
    return out;
}

bool LogList::contains(std::string_view text) const {
    return index.count(log_key(text)) != 0;
}

void LogList::add(std::string_view text) {
    // Folding never changes the length, so the raw text can be measured: 511 bytes pass, 512 are
    // dropped.
    if (text.size() > max_log_entry_bytes || entries.size() >= max_log_entries) return;
    std::string key = log_key(text);
    // The set takes its own copy and reports whether the key was new; only then is the key moved
    // into the list, which keeps both the same size.
    if (index.insert(key).second) entries.push_back(std::move(key));
}

std::string encode_log(const LogList& log) {
    std::string body;
    // Counted separately from entries.size(), since a skipped entry must not be announced in the
    // header.
    size_t count = 0;
    for (const auto& e : log.entries) {
        std::string s = scrambled(e);
        // A scrambled quote would end the entry early when read back; with the default key
        // only a NUL, which no entry holds, scrambles to one.
        if (s.find('"') != std::string::npos) continue;
        body += '"';
        body += s;
        body += '"';
        ++count;
    }
    return std::to_string(count) + "\n" + body;
}

void decode_log(LogList& log, std::string_view bytes) {
    size_t line_end = bytes.find('\n');
    if (line_end == std::string_view::npos) return;
    std::string_view count_text = bytes.substr(0, line_end);
    if (!count_text.empty() && count_text.back() == '\r') count_text.remove_suffix(1);
    long long count = 0;
    auto [end, ec] = std::from_chars(count_text.data(), count_text.data() + count_text.size(), count);
    // The whole line must be a number: "12x" and an empty line are both refused before anything is
    // added.
    if (ec != std::errc() || end != count_text.data() + count_text.size()) return;
    if (count < 0 || count > static_cast<long long>(max_log_entries)) return;
    size_t pos = line_end + 1;
    for (long long i = 0; i < count; ++i) {
        if (pos >= bytes.size() || bytes[pos] != '"') return;
        size_t close = bytes.find('"', pos + 1);
        if (close == std::string_view::npos) return;
        // Entries lie back to back. With the opening quote at 0 and the closing one at 3, the two
        // bytes from 1 are taken and the next entry must open at 4.
        log.add(scrambled(bytes.substr(pos + 1, close - pos - 1)));
        pos = close + 1;
    }
}

void read_logs(Engine& engine) {
    if (engine.logs.file_logging) {
        read_log(engine, engine.logs.files, file_log_name);
        // Set even when no file was found, so that a first run can create one.
        engine.persistence.file_log_loaded = true;
    }
    if (engine.logs.label_logging) {
        read_log(engine, engine.logs.labels, label_log_name);
        engine.persistence.label_log_loaded = true;
    }
}

void write_logs(Engine& engine) {
    if (engine.logs.file_logging && engine.persistence.file_log_loaded)
        write_persistent_file(engine, log_file_path(engine, file_log_name), encode_log(engine.logs.files));
    if (engine.logs.label_logging && engine.persistence.label_log_loaded)
        write_persistent_file(engine, log_file_path(engine, label_log_name), encode_log(engine.logs.labels));
}

} // namespace velmor
