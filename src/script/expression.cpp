// The integer expression evaluator: tokenised at the Script cursor, converted to postfix with one
// pending operator per precedence level, and evaluated on a value stack.
#include "script/expression.h"

#include "core/cp932.h"
#include "core/engine.h"
#include "core/error_report.h"
#include "script/readers.h"

#include <vector>

namespace velmor {
namespace {

enum class Kind : uint8_t { Operand, Add, Sub, Mul, Div, Mod, Open, Close, None };

// Trivial, so the lists' local storage is left uninitialised until used.
struct Token {
    Kind kind;
    int32_t value;
};

// A list that lives on the stack up to N entries and moves to the heap only beyond, so the
// expressions of ordinary commands allocate nothing.
template <typename T, size_t N> class SmallList {
public:
    SmallList() = default;
    SmallList(const SmallList&) = delete;
    SmallList& operator=(const SmallList&) = delete;

    void push(const T& v) {
        if (heap_.empty() && size_ < N) {
            local_[size_++] = v;
            return;
        }
        if (heap_.empty()) heap_.assign(local_, local_ + size_);
        heap_.push_back(v);
        ++size_;
    }
    T pop() {
        --size_;
        if (heap_.empty()) return local_[size_];
        T v = heap_.back();
        heap_.pop_back();
        return v;
    }
    T& back() { return heap_.empty() ? local_[size_ - 1] : heap_.back(); }
    const T& operator[](size_t i) const { return heap_.empty() ? local_[i] : heap_[i]; }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

private:
    T local_[N];
    std::vector<T> heap_;
    size_t size_ = 0;
};

using TokenList = SmallList<Token, 48>;

[[noreturn]] void bad_expression(Engine& engine) {
    report_error(engine, SJ("エラー"), SJ("式が間違っています"));
}
[[noreturn]] void bad_parentheses(Engine& engine) {
    report_error(engine, SJ("エラー"), SJ("式のカッコの対応が間違っています"));
}

// `mod` as an operator: the three letters in any case, then a blank or LF (consumed with them).
bool at_mod(const ScriptImage& image) {
    auto lower = [&](int i) { return static_cast<char>(image.at(image.cursor + i) | 0x20); };
    char after = image.at(image.cursor + 3);
    return lower(0) == 'm' && lower(1) == 'o' && lower(2) == 'd' &&
           (after == ' ' || after == '\t' || after == '\n');
}

void tokenise(Engine& engine, TokenList& tokens) {
    ScriptImage& image = engine.script;
    bool expect_operand = true;
    int64_t depth = 0;
    for (;;) {
        char c = skip_blanks(engine);
        if (c == '\0') return;
        Kind op = Kind::None;
        int width = 1;
        switch (c) {
        case '(':
        case ')':
            ++image.cursor;
            depth += c == '(' ? 1 : -1;
            tokens.push({c == '(' ? Kind::Open : Kind::Close, 0});
            continue;
        case '-':
            // A minus where an operand belongs is the operand 0 and a binary minus: `3*-2` is
            // (3*0)-2 = -2, and scripts were written against that.
            ++image.cursor;
            if (expect_operand) tokens.push({Kind::Operand, 0});
            tokens.push({Kind::Sub, 0});
            expect_operand = true;
            continue;
        case '*':
            op = Kind::Mul;
            break;
        case '+':
            op = Kind::Add;
            break;
        case '/':
            op = Kind::Div;
            break;
        default:
            if (at_mod(image)) {
                op = Kind::Mod;
                width = 4;
            }
            break;
        }
        if (op != Kind::None) {
            if (expect_operand) bad_expression(engine);
            image.cursor += width;
            tokens.push({op, 0});
            expect_operand = true;
            continue;
        }
        if (!expect_operand) {
            if (depth != 0) bad_parentheses(engine);
            return;
        }
        tokens.push({Kind::Operand, read_int_atom(engine)});
        expect_operand = false;
    }
}

bool multiplicative(Kind k) {
    return k == Kind::Mul || k == Kind::Div || k == Kind::Mod;
}

// Each bracket level keeps one pending multiplicative and one pending additive operator; an
// operator is written out once its right operand is complete.
void to_postfix(Engine& engine, const TokenList& tokens, TokenList& postfix) {
    struct Level {
        Kind mul;
        Kind add;
    };
    SmallList<Level, 16> outer;
    Level level{Kind::None, Kind::None};
    for (size_t i = 0; i < tokens.size(); ++i) {
        const Token& t = tokens[i];
        switch (t.kind) {
        case Kind::Operand:
            postfix.push(t);
            if (level.mul != Kind::None) postfix.push({level.mul, 0});
            break;
        case Kind::Mul:
        case Kind::Div:
        case Kind::Mod:
            level.mul = t.kind;
            break;
        case Kind::Add:
        case Kind::Sub:
            if (level.add != Kind::None) postfix.push({level.add, 0});
            level.add = t.kind;
            level.mul = Kind::None;
            break;
        case Kind::Open:
            outer.push(level);
            level = Level{Kind::None, Kind::None};
            break;
        case Kind::Close:
            if (outer.empty()) bad_expression(engine);
            if (level.add != Kind::None) postfix.push({level.add, 0});
            level = outer.pop();
            if (multiplicative(level.mul)) postfix.push({level.mul, 0});
            break;
        case Kind::None:
            break;
        }
    }
    // Only an expression cut off by the end of the image can leave a bracket open.
    if (!outer.empty()) bad_parentheses(engine);
    if (level.add != Kind::None) postfix.push({level.add, 0});
}

int32_t apply(Engine& engine, Kind op, int32_t left, int32_t right) {
    switch (op) {
    case Kind::Add:
        return wrap_add(left, right);
    case Kind::Sub:
        return wrap_sub(left, right);
    case Kind::Mul:
        return wrap_mul(left, right);
    case Kind::Div:
        if (right == 0) report_error(engine, SJ("エラー"), SJ("式の中で0による割り算をしようとしました。"));
        if (left == INT32_MIN && right == -1)
            report_error(engine, SJ("エラー"), SJ("式の割り算の結果が範囲を超えました（-2147483648/-1）。"));
        return left / right;
    case Kind::Mod:
        if (right == 0) report_error(engine, SJ("エラー"), SJ("式の中で0で割った余りを求めようとしました。"));
        return right == -1 ? 0 : left % right; // INT_MIN % -1 would trap; the remainder is 0
    default:
        bad_expression(engine);
    }
}

int32_t evaluate(Engine& engine, const TokenList& postfix) {
    SmallList<int32_t, 32> stack;
    for (size_t i = 0; i < postfix.size(); ++i) {
        const Token& t = postfix[i];
        if (t.kind == Kind::Operand) {
            stack.push(t.value);
            continue;
        }
        if (stack.size() < 2) bad_expression(engine);
        int32_t right = stack.pop();
        int32_t& left = stack.back();
        left = apply(engine, t.kind, left, right);
    }
    if (stack.size() != 1) bad_expression(engine);
    return stack.back();
}

} // namespace

int32_t evaluate_expression(Engine& engine) {
    TokenList tokens;
    tokenise(engine, tokens);
    TokenList postfix;
    to_postfix(engine, tokens, postfix);
    return evaluate(engine, postfix);
}

} // namespace velmor
