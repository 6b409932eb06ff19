// One CSV file at a time: opening (out of the archives too), reading fields, writing records.
#include "archive/resource_lookup.h"
#include "build_settings.h"
#include "core/cp932.h"
#include "core/engine.h"
#include "core/error_report.h"
#include "script/data_commands.h"
#include "script/readers.h"

#include <cstdio>
#include <system_error>

namespace velmor {
namespace {

// Keeps at most one CSV file in the engine's data state and lets script statements open it, read
// fields into variables, write records, test for the end and close it. cmd_csvopen fills that
// state, the other commands work on it, and close_csv_file empties it again. Reading goes byte by
// byte through next_byte, which undoes the scrambling before the field readers look for
// separators. Writing builds a whole record in memory and scrambles it just before output.
[[noreturn]] void cannot_open(Engine& e) {
    report_error(e, SJ("エラー"), SJ("csvファイルが開けません。"));
}

// A full disk or a failing device: the file is short, and the player must know.
[[noreturn]] void cannot_write(Engine& e, const std::string& name) {
    report_error(e, SJ("エラー"), SJ("csvファイル\"") + name + SJ("\"に書き込めません。"));
}

CsvFile& require_open(Engine& e) {
    CsvFile& csv = e.data.csv;
    if (!csv.open()) report_error(e, SJ("エラー"), SJ("csvファイルを開いていません。"));
    return csv;
}

// The next byte of the file, unscrambled; -1 at the end, which the file remembers.
int next_byte(CsvFile& csv) {
    int c = std::fgetc(csv.stream.get());
    if (c == EOF) {
        // Set only when a read runs past the last byte. After the last field of "1,2" it is set at
        // once, but in "1,2\n" that field stops at the line feed and the end shows only at the
        // next read.
        csv.hit_end = true;
        return -1;
    }
    // XOR with the same key undoes itself, so cmd_csvwrite uses the identical operation.
    return csv.scrambled ? c ^ build::csv_key : c;
}

void read_string_field(Engine& e, std::string& out) {
    CsvFile& csv = e.data.csv;
    out.clear();
    for (;;) {
        int c = next_byte(csv);
        if (c < 0 || c == ',' || c == '\n') return;
        // Dropping the carriage return makes CR LF and a bare LF end a field alike.
        if (c == '\r') continue;
        out += static_cast<char>(c);
        if (is_lead_byte(static_cast<unsigned char>(c))) {
            // The second byte of a double-byte character is taken without being compared with the
            // separators, so the pair stays whole.
            int trail = next_byte(csv);
            if (trail < 0) return;
            out += static_cast<char>(trail);
        }
        if (out.size() > max_string_bytes) report_error(e, SJ("エラー"), SJ("文字列が長すぎます。"));
    }
}

// Blanks, tabs and carriage returns are dropped wherever they stand, so "1 2" is read as 12. An
// empty field gives 0, and so does a read at the end of the file.
int32_t read_number_field(CsvFile& csv) {
    std::string field;
    for (;;) {
        int c = next_byte(csv);
        if (c < 0 || c == ',' || c == '\n') break;
        if (c == '\t' || c == '\r' || c == ' ') continue;
        field += static_cast<char>(c);
    }
    return atoi_value(field);
}

// A bare word is a string alias when one has that name, else a numeric alias.
enum class ValueKind { String, Number, Neither };

ValueKind kind_of_value(Engine& e) {
    char c = skip_blanks(e);
    if (c == '"' || c == '$') return ValueKind::String;
    if (c == '%' || c == '+' || c == '-' || (c >= '0' && c <= '9')) return ValueKind::Number;
    const int32_t start = e.script.cursor;
    Word word = read_word(e);
    // Only a look ahead: the cursor goes back so that read_str or read_int can read the same word
    // again.
    e.script.cursor = start;
    if (e.vars.find_string_alias(word.view())) return ValueKind::String;
    if (e.vars.find_numeric_alias(word.view())) return ValueKind::Number;
    return ValueKind::Neither;
}

} // namespace

void close_csv_file(Engine& e) {
    CsvFile& csv = e.data.csv;
    if (!csv.open()) return;
    // The state is cleared before a failure is reported, so the file is closed once only.
    CsvFile closing = std::move(csv);
    // The moved-from object still holds its old flags, so a fresh one resets writing, scrambled,
    // hit_end and the rest.
    csv = CsvFile{};
    // release() gives up ownership first, so the smart pointer does not close the stream a second
    // time. The result matters because fclose writes out what is still buffered.
    const bool closed = std::fclose(closing.stream.release()) == 0;
    // Only the copy taken out of an archive goes; a file the script wrote stays.
    if (closing.extracted) {
        std::error_code ec;
        std::filesystem::remove(closing.path, ec);
    }
    if (!closed && closing.writing) cannot_write(e, closing.name);
}

void cmd_csvopen(Engine& e) {
    if (e.data.csv.open()) report_error(e, SJ("エラー"), SJ("CSVファイルを二つ同時に開こうとしました。"));
    std::string name, mode;
    read_str(e, name);
    expect_comma(e);
    read_str(e, mode);
    const bool writing = mode == "w" || mode == "wc";
    if (!writing && mode != "r" && mode != "rc")
        report_error(e, SJ("エラー"), SJ("csvopenのモードは\"r\"、\"rc\"、\"w\"、\"wc\"のどれかです。"));

    // Built as a local and moved into the engine only at the end, so a failed open leaves no
    // half-filled state behind.
    CsvFile csv;
    csv.name = name;
    csv.writing = writing;
    // The accepted modes are "r", "rc", "w" and "wc", so two letters mean the scrambled form.
    csv.scrambled = mode.size() == 2;
    if (writing) {
        csv.path = e.game_files.path_for_write(name);
        csv.stream.reset(std::fopen(csv.path.c_str(), "wb"));
        csv.at_start = true;
    } else {
        // A loose file wins over an archive entry of the same name; the archives are tried only
        // when none is found.
        if (auto path = e.game_files.find_file(name)) {
            csv.path = *path;
        } else {
            auto copy = expand_resource(e, name);
            if (!copy) cannot_open(e);
            csv.path = *copy;
            csv.extracted = true;
        }
        csv.stream = open_for_reading(csv.path);
        // The copy is removed here because close_csv_file never learns of a file that did not
        // open.
        if (!csv.stream && csv.extracted) {
            std::error_code ec;
            std::filesystem::remove(csv.path, ec);
        }
    }
    if (!csv.stream) cannot_open(e);
    e.data.csv = std::move(csv);
}

void cmd_csvread(Engine& e) {
    CsvFile& csv = require_open(e);
    std::string field;
    do {
        char c = skip_blanks(e);
        if (c != '$' && c != '%') report_error(e, SJ("エラー"), SJ("csvreadの指定が間違っています。"));
        ++e.script.cursor;
        // Only a single atom is read as the variable number, not a whole expression as in
        // read_num_var_expr. It is range-checked before the field is read, so a bad target
        // consumes nothing from the file.
        int32_t n = read_int_atom(e);
        if (n < 0 || n >= variable_count)
            report_error(e, SJ("エラー"),
                         c == '$' ? SJ("文字列変数番号が範囲外です。")
                                  : SJ("変数番号が範囲外をさしています。"));
        if (c == '$') {
            read_string_field(e, field);
            e.vars.strings[static_cast<size_t>(n)] = field;
        } else {
            e.vars.numbers[static_cast<size_t>(n)] = read_number_field(csv);
        }
        if (skip_blanks(e) != ',') break;
        ++e.script.cursor;
    } while (true);
    e.input.return_value = 0;
    apply_limits(e);
}

void cmd_csvwrite(Engine& e) {
    CsvFile& csv = require_open(e);
    // The line break goes before each record except the first, so records 1,2 and 3 give
    // "1,2\r\n3" with no break at the end.
    std::string record = csv.at_start ? "" : "\r\n";
    std::string text;
    for (bool first = true;; first = false) {
        if (!first) record += ',';
        // An error in a later value is reported before anything is written, since the record
        // reaches the file only after the whole list is read.
        switch (kind_of_value(e)) {
        case ValueKind::String:
            read_str(e, text);
            record += text;
            break;
        case ValueKind::Number:
            record += std::to_string(read_int(e));
            break;
        case ValueKind::Neither:
            report_error(e, SJ("エラー"), SJ("csvwriteの指定が間違っています。"));
        }
        if (skip_blanks(e) != ',') break;
        ++e.script.cursor;
    }
    // Commas and line breaks are scrambled along with the values, matching next_byte, which
    // decodes before it looks for them.
    if (csv.scrambled)
        for (auto& c : record) c = static_cast<char>(static_cast<unsigned char>(c) ^ build::csv_key);
    // Flushed per record, so what is written survives a crash and other programs can read it.
    if (std::fwrite(record.data(), 1, record.size(), csv.stream.get()) != record.size() ||
        std::fflush(csv.stream.get()) != 0)
        cannot_write(e, csv.name);
    csv.at_start = false;
}

void cmd_csveof(Engine& e) {
    int32_t n = read_num_var(e, SJ("構文エラー"), SJ("csveofの第一引数は数字変数です。"));
    const CsvFile& csv = e.data.csv;
    // With no file open the answer is also 1, so a script loop that waits for the end stops.
    e.vars.numbers[static_cast<size_t>(n)] = !csv.open() || csv.hit_end ? 1 : 0;
    apply_limits(e);
}

void cmd_csvclose(Engine& e) {
    close_csv_file(e);
}

} // namespace velmor
