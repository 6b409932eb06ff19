// Assignment, integer arithmetic, random numbers and trigonometry on the variable stores.
#include "core/cp932.h"
#include "core/engine.h"
#include "core/error_report.h"
#include "script/data_commands.h"
#include "script/expression.h"
#include "script/readers.h"

#include <cmath>

namespace velmor {
namespace {

int32_t& number(Engine& e, int32_t n) {
    return e.vars.numbers[static_cast<size_t>(n)];
}

// `%v ,` of the commands that take a numeric target and then a value.
int32_t target_and_comma(Engine& e, const std::string& message) {
    int32_t n = read_num_var(e, SJ("構文エラー"), message);
    expect_comma(e);
    return n;
}

void store(Engine& e, int32_t n, int32_t value) {
    number(e, n) = value;
    apply_limits(e);
}

// `movN %v, v1, ..., vN` fills N variables from v on.
void move_many(Engine& e, int count) {
    const std::string name = "mov" + std::to_string(count);
    int32_t n = read_num_var(e, SJ("構文エラー"), name + SJ("の第一引数は数字変数です。"));
    if (n > variable_count - count) report_error(e, SJ("エラー"), SJ("変数番号が範囲外をさしています。"));
    for (int k = 0; k < count; ++k) {
        expect_comma(e);
        number(e, n + k) = read_int(e);
    }
    apply_limits(e);
}

// Round half away from zero, then into 32 bits: tan near 90 degrees saturates instead of
// converting an out-of-range double, which has no defined result.
int32_t rounded_thousandths(double value) {
    double r = value * 1000;
    r = std::trunc(r >= 0 ? r + 0.5 : r - 0.5);
    if (r >= 2147483647.0) return INT32_MAX;
    if (r <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(r);
}

// The radian factor with pi taken as 3.1415927, as the games' tables were computed with it.
constexpr double degree_factor = 0.01745329277777778;

void trigonometry(Engine& e, const std::string& message, double (*f)(double)) {
    int32_t n = target_and_comma(e, message);
    int32_t degrees = read_int(e);
    store(e, n, rounded_thousandths(f(degrees * degree_factor)));
}

} // namespace

void cmd_mov(Engine& e) {
    char c = skip_blanks(e);
    if (c == '%') {
        int32_t n = target_and_comma(e, {});
        store(e, n, read_int(e));
    } else if (c == '$') {
        int32_t n = read_str_var(e, {}, {});
        expect_comma(e);
        std::string value;
        read_str(e, value);
        e.vars.strings[static_cast<size_t>(n)] = std::move(value);
    } else if (c == '?') {
        ++e.script.cursor;
        ArrayRef ref = read_array_ref(e);
        expect_comma(e);
        int32_t value = read_int(e);
        array_element(e, ref) = value; // arrays have no limits
    } else {
        report_error(e, SJ("構文エラー"), SJ("movの第一引数は数字／文字変数／配列です。"));
    }
}

void cmd_mov3(Engine& e) {
    move_many(e, 3);
}
void cmd_mov4(Engine& e) {
    move_many(e, 4);
}
void cmd_mov5(Engine& e) {
    move_many(e, 5);
}
void cmd_mov6(Engine& e) {
    move_many(e, 6);
}
void cmd_mov7(Engine& e) {
    move_many(e, 7);
}
void cmd_mov8(Engine& e) {
    move_many(e, 8);
}
void cmd_mov9(Engine& e) {
    move_many(e, 9);
}
void cmd_mov10(Engine& e) {
    move_many(e, 10);
}

void cmd_add(Engine& e) {
    char c = skip_blanks(e);
    if (c == '%') {
        int32_t n = target_and_comma(e, {});
        int32_t value = read_int(e);
        store(e, n, wrap_add(number(e, n), value));
    } else if (c == '$') {
        int32_t n = read_str_var(e, {}, {});
        expect_comma(e);
        std::string value;
        read_str(e, value);
        std::string& target = e.vars.strings[static_cast<size_t>(n)];
        if (target.size() + value.size() >= max_string_bytes)
            report_error(e, SJ("エラー"), SJ("足し合わせた結果の文字列が長すぎます。"));
        target += value;
    } else {
        report_error(e, SJ("構文エラー"), SJ("addの第一引数は数字／文字変数です。"));
    }
}

void cmd_sub(Engine& e) {
    int32_t n = target_and_comma(e, SJ("subの第一引数は数字変数です。"));
    int32_t value = read_int(e);
    store(e, n, wrap_sub(number(e, n), value));
}

void cmd_mul(Engine& e) {
    int32_t n = target_and_comma(e, SJ("mulの第一引数は数字変数です。"));
    int32_t value = read_int(e);
    store(e, n, wrap_mul(number(e, n), value));
}

void cmd_div(Engine& e) {
    int32_t n = target_and_comma(e, SJ("divの第一引数は数字変数です。"));
    int32_t divisor = read_int(e);
    if (divisor == 0) report_error(e, SJ("０除算エラー"), SJ("０で除算しました。"));
    if (number(e, n) == INT32_MIN && divisor == -1)
        report_error(e, SJ("エラー"), SJ("divの結果が範囲を超えました（-2147483648/-1）。"));
    store(e, n, number(e, n) / divisor);
}

void cmd_mod(Engine& e) {
    int32_t n = target_and_comma(e, SJ("modの第一引数は数字変数です。"));
    int32_t divisor = read_int(e);
    if (divisor == 0) report_error(e, SJ("０除算エラー"), SJ("０で剰余演算しました。"));
    // The remainder of INT_MIN by -1 is 0, though the machine's division would trap on it.
    store(e, n, divisor == -1 ? 0 : number(e, n) % divisor);
}

void cmd_inc(Engine& e) {
    int32_t n = read_num_var(e, SJ("構文エラー"), SJ("incの引数は数字変数です。"));
    store(e, n, wrap_add(number(e, n), 1));
}

void cmd_dec(Engine& e) {
    int32_t n = read_num_var(e, SJ("構文エラー"), SJ("decの引数は数字変数です。"));
    store(e, n, wrap_sub(number(e, n), 1));
}

void cmd_rnd(Engine& e) {
    int32_t n = target_and_comma(e, SJ("rndの第一引数は数字変数です。"));
    int32_t range = read_int(e);
    if (range == 0) report_error(e, SJ("エラー"), SJ("rndの第二引数に0は指定できません。"));
    store(e, n, next_random(e) % range);
}

void cmd_rnd2(Engine& e) {
    int32_t n = target_and_comma(e, SJ("rnd2の第一引数は数字変数です。"));
    int32_t low = read_int(e);
    expect_comma(e);
    int32_t high = read_int(e);
    // The width wraps as the 32-bit arithmetic always did; only a zero width cannot be used.
    int32_t width = wrap_add(wrap_sub(high, low), 1);
    if (width == 0) report_error(e, SJ("エラー"), SJ("rnd2の範囲指定が間違っています。"));
    store(e, n, wrap_add(low, next_random(e) % width));
}

void cmd_sin(Engine& e) {
    trigonometry(e, SJ("sinの第一引数は数字変数です。"), [](double x) { return std::sin(x); });
}
void cmd_cos(Engine& e) {
    trigonometry(e, SJ("cosの第一引数は数字変数です。"), [](double x) { return std::cos(x); });
}
void cmd_tan(Engine& e) {
    trigonometry(e, SJ("tanの第一引数は数字変数です。"), [](double x) { return std::tan(x); });
}

} // namespace velmor
