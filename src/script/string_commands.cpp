// String length, slicing, comparison, number conversion and splitting.
#include "core/cp932.h"
#include "core/engine.h"
#include "core/error_report.h"
#include "script/data_commands.h"
#include "script/readers.h"

namespace velmor {
namespace {

// These script commands measure, cut, compare, convert and split strings, working on cp932 bytes.
// Outside the split pair, a handler reads its target variable number and the comma after it, then
// its operands, and stores the result straight into e.vars. The reads follow the argument order in
// the script because they all advance the same cursor. Both split commands share one routine,
// which assigns each target as soon as it has read it.
std::string read_string(Engine& e) {
    std::string s;
    read_str(e, s);
    return s;
}

// Returns the number of the variable, not its value, and leaves the cursor past the comma, ready
// for the next argument.
int32_t num_target(Engine& e, const std::string& message) {
    int32_t n = read_num_var(e, SJ("構文エラー"), message);
    expect_comma(e);
    return n;
}

int32_t str_target(Engine& e, const std::string& message) {
    int32_t n = read_str_var(e, SJ("構文エラー"), message);
    expect_comma(e);
    return n;
}

// The next piece of `text` from `pos` up to the delimiter, which is consumed. A two-byte
// character is taken whole, so a trail byte equal to the delimiter does not cut it.
std::string next_piece(std::string_view text, size_t& pos, char delimiter) {
    const size_t first = pos;
    // With `\` (0x5C) as delimiter, 表 (0x95 0x5C) stays in one piece. A lead byte that ends the
    // text counts as one byte, so pos never passes text.size().
    while (pos < text.size() && text[pos] != delimiter)
        pos += is_lead_byte(static_cast<unsigned char>(text[pos])) && pos + 1 < text.size() ? 2 : 1;
    std::string piece(text.substr(first, pos - first));
    // At the end of the text pos stays put, so every further call returns an empty piece.
    if (pos < text.size()) ++pos;
    return piece;
}

void split_into_targets(Engine& e, bool with_number) {
    std::string text = read_string(e);
    expect_comma(e);
    std::string delimiter = read_string(e);
    // The size is in bytes, so an empty string and a two-byte character are both reported.
    if (delimiter.size() != 1) report_error(e, SJ("エラー"), SJ("splitの分割文字は一文字です"));
    if (with_number) {
        expect_comma(e);
        read_int(e); // read and not used
    }
    size_t pos = 0;
    // The targets set the number of passes, not the pieces: "a,b,c" with two targets drops "c",
    // and "a" with three string targets gives "a", "" and "". Since text is a copy, a target may
    // be the variable it was read from.
    do {
        expect_comma(e);
        char c = skip_blanks(e);
        if (c != '%' && c != '$')
            report_error(e, SJ("エラー"),
                         SJ("splitに指定できるのは数字変数か文字変数です（配列は現在のところ不可）"));
        ++e.script.cursor;
        int32_t n = read_int_atom(e);
        if (n < 0 || n >= variable_count)
            report_error(e, SJ("エラー"), SJ("変数番号が範囲外をさしています。"));
        std::string piece = next_piece(text, pos, delimiter[0]);
        if (c == '%')
            e.vars.numbers[static_cast<size_t>(n)] = atoi_value(piece);
        else
            e.vars.strings[static_cast<size_t>(n)] = std::move(piece);
    } while (skip_blanks(e) == ',');
}

// "０".."９" and "－" in cp932.
std::string full_width_number(int32_t value) {
    const std::string& digits = SJ("０１２３４５６７８９");
    std::string out;
    // A digit d starts at byte d * 2 of the table, as each one takes two bytes: -12 becomes －,
    // then bytes 2-3, then bytes 4-5.
    for (char c : std::to_string(value))
        out += c == '-' ? SJ("－") : digits.substr(static_cast<size_t>(c - '0') * 2, 2);
    return out;
}

} // namespace

// Counts bytes, not characters: "あa" gives 3.
void cmd_len(Engine& e) {
    int32_t n = num_target(e, SJ("lenの第一引数は数字変数です。"));
    e.vars.numbers[static_cast<size_t>(n)] = static_cast<int32_t>(read_string(e).size());
}

void cmd_mid(Engine& e) {
    int32_t n = str_target(e, SJ("midの第一引数は文字変数です。"));
    std::string text = read_string(e);
    expect_comma(e);
    int32_t start = read_int(e);
    expect_comma(e);
    int32_t count = read_int(e);
    // A negative start is taken like one past the end: nothing.
    std::string result;
    // Start is a zero-based byte offset. The test keeps substr from throwing on a start past the
    // end, and substr itself shortens a long count: "abcdef" with 2 and 10 gives "cdef".
    if (start >= 0 && count > 0 && static_cast<size_t>(start) < text.size())
        result = text.substr(static_cast<size_t>(start), static_cast<size_t>(count));
    e.vars.strings[static_cast<size_t>(n)] = std::move(result);
}

void cmd_cmp(Engine& e) {
    int32_t n = num_target(e, SJ("cmpの第一引数は数字変数です。"));
    std::string a = read_string(e);
    expect_comma(e);
    std::string b = read_string(e);
    int c = a.compare(b); // byte-wise, as unsigned bytes
    // compare promises only a sign, so the result is folded to -1, 0 or 1. A prefix sorts first:
    // "ab" against "abc" gives -1.
    e.vars.numbers[static_cast<size_t>(n)] = c < 0 ? -1 : c > 0 ? 1 : 0;
}

void cmd_itoa(Engine& e) {
    int32_t n = str_target(e, SJ("itoaの第一引数は文字変数です。"));
    e.vars.strings[static_cast<size_t>(n)] = std::to_string(read_int(e));
}

void cmd_itoa2(Engine& e) {
    int32_t n = str_target(e, SJ("itoaの第一引数は文字変数です。"));
    e.vars.strings[static_cast<size_t>(n)] = full_width_number(read_int(e));
}

void cmd_atoi(Engine& e) {
    int32_t n = num_target(e, SJ("atoiの第一引数は数字変数です。"));
    e.vars.numbers[static_cast<size_t>(n)] = atoi_value(read_string(e));
}

void cmd_split(Engine& e) {
    split_into_targets(e, false);
}
// Takes one more number than split, between the delimiter and the first target; its value does not
// affect the result.
void cmd_splitnum(Engine& e) {
    split_into_targets(e, true);
}

} // namespace velmor
