// Commands of the variable stores: aliases, array declarations, value limits and row fills.
#include "script/variable_commands.h"
#include "core/cp932.h"
#include "core/engine.h"
#include "core/error_report.h"
#include "script/command_table.h"
#include "script/readers.h"

namespace velmor {

// These commands declare aliases, arrays and value limits in engine.vars and fill array rows,
// taking their arguments from the script cursor. The table at the end gives the dispatcher each
// command word, its phase and its handler. Aliases and arrays are kept in vectors in declaration
// order, with a map from name or number to position beside them, so the two must grow together.
// The declaring commands finish their reads and checks before they change the store, while movl
// writes as it reads.
void cmd_numalias(Engine& engine) {
    VariableStore& vars = engine.vars;
    if (static_cast<int32_t>(vars.numeric_aliases.size()) >= max_aliases)
        report_error(engine, SJ("エラー"), SJ("数字エイリアスが多すぎます。"));
    Word name = read_word(engine);
    // A second entry would be unreachable, because emplace keeps the position already stored under
    // a name.
    if (vars.find_numeric_alias(name.view()))
        report_error(engine, SJ("エラー"),
                     SJ("数字エイリアス") + std::string(name.view()) + SJ("が二重定義されています。"));
    expect_comma(engine);
    int32_t value = read_int(engine);
    // The position is the vector's size before push_back, so the index entry has to come first:
    // the third alias gets position 2.
    vars.numeric_alias_index.emplace(std::string(name.view()),
                                     static_cast<int32_t>(vars.numeric_aliases.size()));
    vars.numeric_aliases.push_back({std::string(name.view()), value});
}

void cmd_stralias(Engine& engine) {
    VariableStore& vars = engine.vars;
    // String aliases have their own count and index, so a name already used for a numeric alias is
    // accepted here.
    if (static_cast<int32_t>(vars.string_aliases.size()) >= max_aliases)
        report_error(engine, SJ("エラー"), SJ("文字列エイリアスが多すぎます。"));
    Word name = read_word(engine);
    if (vars.find_string_alias(name.view()))
        report_error(engine, SJ("エラー"),
                     SJ("文字列エイリアス") + std::string(name.view()) + SJ("が二重定義されています。"));
    expect_comma(engine);
    std::string value;
    read_str(engine, value);
    vars.string_alias_index.emplace(std::string(name.view()),
                                    static_cast<int32_t>(vars.string_aliases.size()));
    vars.string_aliases.push_back({std::string(name.view()), std::move(value)});
}

void cmd_dim(Engine& engine) {
    VariableStore& vars = engine.vars;
    if (skip_blanks(engine) != '?') report_error(engine, SJ("エラー"), SJ("Dim文の第一引数は~数字です。"));
    ++engine.script.cursor;
    ArrayIndices maxima;
    // The script gives the highest index of each dimension, not its size: maxima 9 and 4 declare
    // 10 * 5 = 50 elements.
    read_array_indices(engine, maxima, ArrayRefMode::Declare);
    if (vars.find_array(maxima.number) >= 0)
        report_error(engine, SJ("エラー"), SJ("配列変数の二重宣言です。"));
    if (static_cast<int32_t>(vars.arrays.size()) >= max_arrays)
        report_error(engine, SJ("エラー"), SJ("配列が多すぎます（最大10000個）。"));
    // The sizes are multiplied with a cap, so a declaration either fits whole or is refused
    // before anything is allocated.
    int64_t count = 1;
    for (int32_t k = 0; k < maxima.count; ++k) {
        // The sum is made in 64 bits, so a maximum of 2147483647 does not overflow.
        int64_t size = int64_t{maxima.index[static_cast<size_t>(k)]} + 1;
        if (size < 0)
            report_error(engine, SJ("エラー"),
                         SJ("配列の大きさの指定が間違っています（第") + std::to_string(k + 1) +
                             SJ("次元 最大値") + std::to_string(size - 1) + SJ("）"));
        count *= size;
        // Stopping here keeps the product in range: count is at most 2^25 before a multiplication
        // and size at most 2^31, so it cannot exceed 2^56. The dimensions left unread do not
        // matter, since the next test refuses the array.
        if (count > max_array_elements) break;
    }
    // The cap covers all arrays together. With 33,000,000 elements declared, 554,432 of the
    // 33,554,432 remain.
    if (count > max_array_elements - vars.array_elements)
        report_error(engine, SJ("エラー"),
                     SJ("配列が大きすぎます（全配列で最大") + std::to_string(max_array_elements) +
                         SJ("要素）。"));
    ArrayRecord record;
    record.data.assign(static_cast<size_t>(count), 0);
    record.element_count = static_cast<int32_t>(count);
    record.dimension_count = maxima.count;
    record.number = maxima.number;
    // Holds the maxima as written, so code that needs a dimension's size adds 1, as movl does.
    record.max_index = maxima.index;
    vars.array_index.emplace(record.number, static_cast<int32_t>(vars.arrays.size()));
    vars.arrays.push_back(std::move(record));
    vars.array_elements += count;
}

void cmd_intlimit(Engine& engine) {
    // A number or an alias names the variable, not a %-reference.
    int32_t n = read_int_atom(engine);
    if (n < 0 || n >= variable_count)
        report_error(engine, SJ("エラー"), SJ("変数番号が範囲外をさしています。"));
    expect_comma(engine);
    int32_t lower = read_int(engine);
    expect_comma(engine);
    int32_t upper = read_int(engine);
    // Only records the limits; the variable keeps its present value until apply_limits runs.
    engine.vars.set_limits(n, lower, upper);
}

void cmd_movl(Engine& engine) {
    if (skip_blanks(engine) != '?') report_error(engine, SJ("エラー"), SJ("movlの第一引数は?数字です。"));
    ++engine.script.cursor;
    ArrayRef row = read_array_ref(engine, ArrayRefMode::Row);
    const ArrayRecord& record = engine.vars.arrays[static_cast<size_t>(row.array)];
    // The last index varies fastest, so a row is a run of neighbouring elements. With maxima 2 and
    // 3 the width is 4, and row 1 fills offsets 4 to 7.
    const int32_t width = record.max_index[static_cast<size_t>(record.dimension_count - 1)] + 1;
    // Limits are not applied to arrays.
    for (int32_t k = 0; k < width; ++k) {
        // The list must hold a value for every element of the row. Values are stored one by one,
        // so those before a missing comma are already in the array when it is noticed.
        expect_comma(engine);
        int32_t value = read_int(engine);
        engine.vars.arrays[static_cast<size_t>(row.array)].data[static_cast<size_t>(row.offset + k)] = value;
    }
}

namespace {

const CommandRow rows[] = {
    {"numalias", Phase::Definition, cmd_numalias},
    {"stralias", Phase::Definition, cmd_stralias},
    {"dim", Phase::Definition, cmd_dim},
    {"intlimit", Phase::Definition, cmd_intlimit},
    {"movl", Phase::Any, cmd_movl},
};

} // namespace

// The span points at the static table, so it stays valid for the whole run.
std::span<const CommandRow> variable_commands() {
    return rows;
}

} // namespace velmor
