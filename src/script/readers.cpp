// The argument readers: blanks, commas, numeric atoms, string terms, labels, colours, variable
// targets and array references, read in place at the Script cursor.
#include "script/readers.h"

#include "core/cp932.h"
#include "core/engine.h"
#include "core/error_report.h"
#include "script/expression.h"

#include <algorithm>
#include <cstdint>

namespace velmor {
namespace {

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

// Counts one level of nesting for as long as a reader that may call itself runs.
class DepthGuard {
public:
    // The count is raised after the test. If the report leaves by an exception, the destructor of
    // this unfinished object does not run, and the depth is still balanced. With the limit at 200,
    // the 201st nested reader is refused.
    explicit DepthGuard(Engine& engine) : depth_(engine.readers.depth) {
        if (depth_ >= max_reader_depth)
            report_error(engine, SJ("エラー"), SJ("式や文字列の入れ子が深すぎます。"));
        ++depth_;
    }
    // Runs during unwinding too, so an error or restart in the middle of an argument does not
    // leave the depth raised.
    ~DepthGuard() { --depth_; }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;

private:
    // A reference to the Engine's counter, shared by numeric atoms and string terms. Reading "$%1"
    // takes three levels: the string term, the '%' atom and the literal.
    int32_t& depth_;
};

// Asked before the message is put together, so reads build no trace strings while the window is
// closed.
bool tracing(const Engine& engine) {
    return engine.debug.window_open;
}

// Callers use the result as an array index without another test, so this range check must stay in
// front of them. The number is itself an atom: with variable 3 holding 7, "%%3" names variable 7.
int32_t variable_number(Engine& engine, const std::string& range_message) {
    int32_t n = read_int_atom(engine);
    if (n < 0 || n >= variable_count) report_error(engine, SJ("エラー"), range_message);
    return n;
}

// A number literal after any '-': at most 18 digits. Longer values than 32 bits saturate at
// 2147483647 before the sign is applied, as the C library's atoi does where long is 32 bits.
int32_t number_literal(Engine& engine) {
    // A '-' counts only when digits follow directly; with none, the result is 0.
    ScriptImage& image = engine.script;
    bool negative = false;
    if (image.current() == '-') {
        negative = true;
        ++image.cursor;
    }
    const int32_t first = image.cursor;
    int64_t value = 0;
    while (image.current() >= '0' && image.current() <= '9') {
        const int digit = image.current() - '0';
        ++image.cursor;
        // Counted before it is added: 19 digits would not fit even in 64 bits.
        if (image.cursor - first > max_literal_digits)
            report_error(engine, SJ("構文エラー"),
                         SJ("数字が長すぎます。:") +
                             std::string(image.data() + first, static_cast<size_t>(image.cursor - first)));
        value = value * 10 + digit;
    }
    skip_blanks(engine);
    // 3000000000 becomes 2147483647 and -3000000000 becomes -2147483647. A literal therefore
    // cannot give -2147483648, and the negation below cannot overflow.
    auto magnitude = static_cast<int32_t>(std::min<int64_t>(value, INT32_MAX));
    return negative ? -magnitude : magnitude;
}

// Appends one string term to `out`; `out` may already hold the terms before a '+'.
void append_str_term(Engine& engine, std::string& out);

// `(file)A B` and `[*label]A B`: both terms are read, the log decides which one is kept.
void append_conditional(Engine& engine, std::string& out, bool on_file) {
    ScriptImage& image = engine.script;
    std::string key;
    if (on_file)
        append_str_term(engine, key);
    else
        read_label(engine, key);
    if (image.current() != (on_file ? ')' : ']'))
        report_error(engine, SJ("エラー"), SJ("ファイル文字列指定は(\"ファイル名\")という形式です。"));
    ++image.cursor;
    std::string first, second;
    // Both terms have to be read whatever the log says, or the cursor would stop in front of the
    // second one. An error in the term that is not kept is still reported.
    append_str_term(engine, first);
    append_str_term(engine, second);
    bool seen = on_file ? engine.logs.has_file(key) : engine.logs.has_label(key);
    out += seen ? first : second;
}

void append_str_term(Engine& engine, std::string& out) {
    // Conditions lead back into this function through append_conditional, so this guard is what
    // bounds their nesting.
    DepthGuard guard(engine);
    ScriptImage& image = engine.script;
    char c = skip_blanks(engine);
    if (c == '"') {
        // The literal is scanned byte by byte: neither '"' nor a line end can be a trail byte in
        // cp932. There is no escape for a quote inside it.
        const int32_t first = ++image.cursor;
        for (;;) {
            char b = image.current();
            if (b == '"') break;
            // The image ends in LF NUL; a NUL inside a literal only occurs past its last line.
            if (b == '\n' || b == '\0')
                report_error(engine, SJ("構文エラー"), SJ("文字列中に改行が有ります。"));
            ++image.cursor;
            // Tested after the step, so 8190 bytes are accepted and the 8191st is reported.
            if (static_cast<size_t>(image.cursor - first) > max_string_bytes)
                report_error(
                    engine, SJ("構文エラー"),
                    SJ("文字列が長すぎます。:") +
                        std::string(image.data() + first, static_cast<size_t>(image.cursor - first)));
        }
        out.append(image.data() + first, static_cast<size_t>(image.cursor - first));
        ++image.cursor;
        skip_blanks(engine);
        return;
    }
    if (c == '$') {
        ++image.cursor;
        int32_t n = variable_number(engine, SJ("文字列変数番号が範囲外です。"));
        // Needed for a number in brackets, as in "$[1] +": that atom leaves the blanks after its
        // ']' in place, and read_str looks for the '+' directly at the cursor.
        skip_blanks(engine);
        const std::string& value = engine.vars.strings[static_cast<size_t>(n)];
        if (tracing(engine))
            debug_trace(engine,
                        SJ("文字列変数$") + std::to_string(n) + SJ("へアクセス：値\"") + value + "\"");
        out += value;
        return;
    }
    if (c == '(' || c == '[') {
        ++image.cursor;
        // The opening byte alone picks the log: '(' asks about files, '[' about labels.
        append_conditional(engine, out, c == '(');
        return;
    }
    Word word = read_word(engine);
    const StringAlias* alias = engine.vars.find_string_alias(word.view());
    // The alias is used right after this, so the code depends on report_error not returning.
    if (!alias) report_error(engine, SJ("構文エラー"), SJ("文字列が来るべきところに文字列がありません。"));
    out += alias->value;
}

// Six hex digits; `digits` may be shorter, which is the same error as a wrong digit.
uint32_t parse_color(Engine& engine, std::string_view digits) {
    uint32_t value = 0;
    // Takes the first six digits and ignores the rest. Each step shifts by four bits: "75fe1b"
    // goes 0x7, 0x75, 0x75f and so on to 0x75fe1b.
    for (size_t i = 0; i < 6; ++i) {
        int d = i < digits.size() ? hex_digit(digits[i]) : -1;
        if (d < 0)
            report_error(engine, SJ("構文エラー"),
                         SJ("カラー指定が間違っています。HTMLと同じ形式（例：#75fe1b）で指定してください。"));
        value = value << 4 | static_cast<uint32_t>(d);
    }
    return value;
}

} // namespace

char skip_blanks(Engine& engine) {
    ScriptImage& image = engine.script;
    while (is_blank(image.current())) ++image.cursor;
    return image.current();
}

// Leaves the cursor on the first byte of the next argument, which read_color needs because it
// tests for '#' without skipping blanks.
void expect_comma(Engine& engine) {
    if (skip_blanks(engine) != ',')
        report_error(engine, SJ("構文エラー"), SJ("コンマが必要なところにコンマが有りません。"));
    ++engine.script.cursor;
    skip_blanks(engine);
}

int32_t read_int(Engine& engine) {
    return evaluate_expression(engine);
}

// The first byte selects the kind of atom. Variables, brackets and array references call back into
// this function, directly or through the expression reader, and the guard bounds that. Literals
// and variables also consume the blanks after them; a bracket does not.
int32_t read_int_atom(Engine& engine) {
    DepthGuard guard(engine);
    ScriptImage& image = engine.script;
    char c = skip_blanks(engine);
    if (c == '?') {
        ++image.cursor;
        ArrayRef ref = read_array_ref(engine, ArrayRefMode::Access);
        int32_t value = array_element(engine, ref);
        if (tracing(engine))
            debug_trace(engine,
                        SJ("配列変数?") +
                            std::to_string(engine.vars.arrays[static_cast<size_t>(ref.array)].number) +
                            SJ("へアクセス：値") + std::to_string(value));
        return value;
    }
    if (c == '%') {
        ++image.cursor;
        int32_t n = variable_number(engine, SJ("変数番号が範囲外をさしています。"));
        skip_blanks(engine);
        int32_t value = engine.vars.numbers[static_cast<size_t>(n)];
        if (tracing(engine))
            debug_trace(engine,
                        SJ("数字変数%") + std::to_string(n) + SJ("へアクセス：値") + std::to_string(value));
        return value;
    }
    if (c == '[') {
        ++image.cursor;
        int32_t value = read_int(engine);
        // No blanks are skipped here, so the ']' must be at the cursor when read_int comes back.
        if (image.current() != ']') report_error(engine, SJ("エラー"), SJ("数値の記述に間違いがあります"));
        ++image.cursor;
        if (tracing(engine)) debug_trace(engine, SJ("[]内の式の値") + std::to_string(value));
        return value;
    }
    if ((c >= '0' && c <= '9') || c == '-') return number_literal(engine);
    // The '+' is not consumed: the atom counts as 0 and the sign is left for the caller.
    if (c == '+') return 0;
    Word word = read_word(engine);
    const NumericAlias* alias = engine.vars.find_numeric_alias(word.view());
    // As with string aliases, the pointer is used below without another test, so the report must
    // not return.
    if (!alias) report_error(engine, SJ("構文エラー"), SJ("数字がくるべきところに数字がありません。"));
    if (tracing(engine))
        debug_trace(engine,
                    SJ("エイリアス") + alias->name + SJ("へアクセス：値") + std::to_string(alias->value));
    return alias->value;
}

void read_str_term(Engine& engine, std::string& out) {
    out.clear();
    append_str_term(engine, out);
}

void read_str(Engine& engine, std::string& out) {
    out.clear();
    append_str_term(engine, out);
    // The length is checked before and after each appended term, so two long terms end in the
    // error instead of a result past the limit.
    while (engine.script.current() == '+') {
        ++engine.script.cursor;
        if (out.size() > max_string_bytes) report_error(engine, SJ("エラー"), SJ("文字列が長すぎます。"));
        append_str_term(engine, out);
        if (out.size() > max_string_bytes) report_error(engine, SJ("エラー"), SJ("文字列が長すぎます。"));
    }
}

// Only a direct label, a variable or a literal may start here; a conditional string or an alias is
// refused. In the string form, terms joined by '+' are allowed and the '*' is tested on the joined
// result.
void read_label(Engine& engine, std::string& out) {
    char c = skip_blanks(engine);
    if (c == '*') {
        ++engine.script.cursor;
        // Copied within the same statement, while the temporary Word that the view points into
        // still exists.
        out.assign(read_word(engine).view());
        return;
    }
    if (c == '$' || c == '"') {
        read_str(engine, out);
        if (out.empty() || out[0] != '*')
            report_error(engine, SJ("実行時エラー"),
                         SJ("ラベル名を指定すべきところで文字列が代わりに指定されましたが、文字列の先頭が*"
                            "ではありません。"));
        out.erase(0, 1);
        return;
    }
    report_error(engine, SJ("構文エラー"), SJ("ラベル名が来るべきところにラベル名が来ませんでした。"));
}

uint32_t read_color(Engine& engine) {
    ScriptImage& image = engine.script;
    if (image.current() == '#') {
        char digits[6];
        // Six bytes are taken whatever they are; a line end or comma among them fails in
        // parse_color as a wrong digit.
        for (int i = 0; i < 6; ++i) digits[i] = image.at(image.cursor + 1 + i);
        uint32_t value = parse_color(engine, std::string_view(digits, 6));
        // The '#' and its six digits.
        image.cursor += 7;
        return value;
    }
    std::string text;
    read_str(engine, text);
    // The first byte stands for the '#' and is not checked.
    return parse_color(engine, text.size() > 1 ? std::string_view(text).substr(1) : std::string_view());
}

// Returns the number of the variable, not its value, so the caller can store into it. A missing
// '%' is reported in the caller's words, a number out of range in the common ones.
int32_t read_num_var(Engine& engine, std::string_view title, std::string_view message) {
    if (skip_blanks(engine) != '%') report_error(engine, title, message);
    ++engine.script.cursor;
    return variable_number(engine, SJ("変数番号が範囲外をさしています。"));
}

int32_t read_str_var(Engine& engine, std::string_view title, std::string_view message) {
    if (skip_blanks(engine) != '$') report_error(engine, title, message);
    ++engine.script.cursor;
    return variable_number(engine, SJ("文字列変数番号が範囲外です。"));
}

void read_array_indices(Engine& engine, ArrayIndices& out, ArrayRefMode mode) {
    ScriptImage& image = engine.script;
    // The number is an atom and not a full expression, so it ends before the first '['. For
    // "?3[1][2]" the number is 3 and the count 2.
    out.number = read_int_atom(engine);
    out.count = 0;
    skip_blanks(engine);
    while (image.current() == '[') {
        // Tested before the write below, which keeps the index inside its fixed array. The mode
        // only chooses the message.
        if (out.count == max_array_dimensions) {
            // No array has more dimensions, so an access with more indices has the wrong count.
            if (mode != ArrayRefMode::Declare)
                report_error(engine, SJ("エラー"), SJ("配列の添字指定が間違っています。"));
            report_error(engine, SJ("エラー"), SJ("配列の次元が多すぎます（最大20次元）。"));
        }
        ++image.cursor;
        // Each index is a full expression and may itself contain array references.
        out.index[static_cast<size_t>(out.count++)] = read_int(engine);
        // A bracketed number or index leaves the blanks behind it, so they are skipped before each
        // test for '[' or ']'.
        skip_blanks(engine);
        if (image.current() != ']') report_error(engine, SJ("エラー"), SJ("配列変数指定が間違っています。"));
        ++image.cursor;
    }
}

ArrayRef read_array_ref(Engine& engine, ArrayRefMode mode) {
    ArrayIndices indices;
    read_array_indices(engine, indices, mode);
    ArrayRef ref;
    ref.array = engine.vars.find_array(indices.number);
    // An array that was not found gives -1, which no count can equal, so it ends in the same
    // report and never reaches the lookup below.
    const int32_t wanted = ref.array < 0
                               ? -1
                               : engine.vars.arrays[static_cast<size_t>(ref.array)].dimension_count -
                                     (mode == ArrayRefMode::Row ? 1 : 0);
    if (indices.count != wanted) report_error(engine, SJ("エラー"), SJ("配列の添字指定が間違っています。"));
    const ArrayRecord& record = engine.vars.arrays[static_cast<size_t>(ref.array)];
    int64_t offset = 0;
    for (int32_t k = 0; k < record.dimension_count; ++k) {
        int32_t max = record.max_index[static_cast<size_t>(k)];
        // In Row mode the last index is not written and counts as 0, which gives the row's first
        // element.
        int32_t index = k < indices.count ? indices.index[static_cast<size_t>(k)] : 0;
        if (index < 0 || index > max)
            report_error(engine, SJ("エラー"),
                         SJ("配列の添字が宣言された範囲を超えています（第") + std::to_string(k + 1) +
                             SJ("次元 最大値") + std::to_string(max) + SJ(" 指定値") + std::to_string(index) +
                             SJ("）"));
        // Row-major order, where a maximum of n means n + 1 elements. With maxima 2 and 3,
        // "[1][2]" gives 1, then 1 * 4 + 2 = 6; the row "[1]" gives 4.
        offset = offset * (int64_t{max} + 1) + index;
    }
    ref.offset = static_cast<int32_t>(offset);
    return ref;
}

ArrayRef read_array_ref(Engine& engine) {
    return read_array_ref(engine, ArrayRefMode::Access);
}

// Does no checks of its own: ref must come from read_array_ref, which has tested the array and
// each index. The result is a reference, so a caller can store through it as well.
int32_t& array_element(Engine& engine, const ArrayRef& ref) {
    return engine.vars.arrays[static_cast<size_t>(ref.array)].data[static_cast<size_t>(ref.offset)];
}

} // namespace velmor
