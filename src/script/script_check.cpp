// The script check: the image built by the engine's loader, its statements walked in image order
// with the interpreter's first-byte rules, their words looked up in the command table, and their
// literal arguments resolved against the labels, the game's files and the effect table.
#include "script/script_check.h"

#include "archive/resource_lookup.h"
#include "core/cp932.h"
#include "core/engine.h"
#include "core/error_report.h"
#include "core/message_glosses.h"
#include "graphics/image_tag.h"
#include "platform/platform.h"
#include "script/dispatcher.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

namespace velmor {
namespace {

// Finds mistakes in a game's script without playing it and reports them by file and line. A
// headless engine loads the image and its label table; one walk then turns the bytes into
// statements, label references and known definitions, which the later passes read. The order of
// passes matters: user commands, aliases and effects are gathered before statements are judged,
// archive settings are replayed before files are looked up, and phases are spread from label to
// label before misplaced commands are reported. Findings carry only an image offset until they are
// sorted; the offset is then turned into a place in a script file.
constexpr uint8_t in_definition = 1, in_game = 2;

enum class ArgKind : uint8_t { Picture, Sound, Movie, Effect };

// Where the commands take a picture, sound or movie file, or an effect number (argument index).
struct ArgRule {
    std::string_view word;
    int index;
    ArgKind kind;
};
// Rows for one word must stand together, because word_info() keeps only the first row's index and
// a count: `bg` gets first 0 and count 2. Row indexes must also fit in a uint8_t.
constexpr ArgRule arg_rules[] = {
    {"bg", 0, ArgKind::Picture},
    {"bg", 1, ArgKind::Effect},
    {"ld", 1, ArgKind::Picture},
    {"ld", 2, ArgKind::Effect},
    {"cl", 1, ArgKind::Effect},
    {"tal", 2, ArgKind::Effect},
    {"print", 0, ArgKind::Effect},
    {"humanorder", 1, ArgKind::Effect},
    {"lsp", 1, ArgKind::Picture},
    {"lsph", 1, ArgKind::Picture},
    {"lsp2", 1, ArgKind::Picture},
    {"lsph2", 1, ArgKind::Picture},
    {"btndef", 0, ArgKind::Picture},
    {"setcursor", 1, ArgKind::Picture},
    {"abssetcursor", 1, ArgKind::Picture},
    {"bgm", 0, ArgKind::Sound},
    {"mp3loop", 0, ArgKind::Sound},
    {"bgmonce", 0, ArgKind::Sound},
    {"mp3", 0, ArgKind::Sound},
    {"loopbgm", 0, ArgKind::Sound},
    {"loopbgm", 1, ArgKind::Sound},
    {"wave", 0, ArgKind::Sound},
    {"waveloop", 0, ArgKind::Sound},
    {"play", 0, ArgKind::Sound},
    {"playonce", 0, ArgKind::Sound},
    {"dwave", 1, ArgKind::Sound},
    {"dwaveloop", 1, ArgKind::Sound},
    {"dwaveload", 1, ArgKind::Sound},
    {"avi", 0, ArgKind::Movie},
    {"mpegplay", 0, ArgKind::Movie},
    {"movie", 0, ArgKind::Movie},
};

// Commands after which the next statement is not reached by falling through.
bool ends_flow(std::string_view w) {
    return w == "goto" || w == "return" || w == "end" || w == "reset" || w == "tablegoto";
}

// Digits count here, so code looking for the start of a word has to exclude them itself.
bool word_byte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Works byte by byte, so the second byte of a cp932 character is changed too when it lies between
// A and Z. The result is good for comparing; check_file() looks up the unchanged text.
std::string lowered(std::string_view s) {
    std::string out(s);
    for (auto& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return out;
}

// Offsets into the image with `end` exclusive; equal offsets mean an empty piece.
struct Span {
    int32_t begin = 0, end = 0;
};

// What the check needs of a command word, worked out once per distinct word.
struct WordInfo {
    std::string word;
    const CommandEntry* entry = nullptr; // null for a word the table does not hold
    uint8_t rule_first = 0, rule_count = 0;
    bool ends_flow = false, game = false, for_loop = false, next = false;
    bool keep = true; // its statements matter after the walk
};

struct Statement {
    int32_t at = 0;
    Span args;
    int block = 0;
    const WordInfo* info = nullptr; // the command word (without a leading '_'); null for a text line
    // The statement's labels are a run of neighbours in refs_, held by index because the vector
    // may move its elements while the walk still appends.
    uint32_t first_ref = 0, ref_count = 0;
    // `bypass` comes from a leading '_', which passes over a user command of the same name.
    // `conditional` marks statements that follow an `if` or `notif` on the same line, not the `if`
    // itself.
    bool bypass = false, conditional = false, text = false;
    // A set of in_definition and in_game bits: 3 means both, and 0 means that no literal path
    // leads here.
    uint8_t phases = 0; // in which phases the statement is reached

    std::string_view word() const { return info ? std::string_view(info->word) : std::string_view(); }
    const CommandEntry* entry() const { return info ? info->entry : nullptr; }
};

struct LabelRef {
    int32_t at;
    std::string name;
};

class Checker {
public:
    explicit Checker(Engine& e) : engine_(e), index_(command_index()) {}

    std::vector<CheckFinding> run();

private:
    Engine& engine_;
    const std::unordered_map<std::string_view, CommandEntry>& index_;
    // Borrowed from the engine's image. run() sets it after loading, so nothing that reads bytes
    // may be called earlier.
    const char* bytes_ = nullptr;
    int32_t length_ = 0;
    std::vector<Statement> statements_;
    std::vector<LabelRef> refs_;
    // Offsets of the '*' of repeated labels, filled while the label table is built.
    std::vector<int32_t> duplicates_;
    std::unordered_set<std::string> user_commands_, lua_commands_;
    // Statement::info and last_word_ point into this map. That holds while it grows, since an
    // unordered_map leaves its elements in place when it rehashes.
    std::unordered_map<std::string, WordInfo> words_; // every word met, with what the check needs of it
    const WordInfo* last_word_ = nullptr;             // statements repeat words: most lookups stop here
    const WordInfo& word_info(std::string_view w);
    const WordInfo* command_word_at(int32_t p, bool& bypass);
    std::unordered_map<std::string, int32_t> numeric_aliases_;
    // Slots 0 and 1 count as defined without any `effect` statement.
    std::unordered_set<int32_t> effects_{0, 1};
    bool effects_known_ = true;
    bool tag_mode_ = false;
    std::vector<CheckFinding> findings_;

    // File and line stay empty here; run() fills them from the offset once all findings are in.
    void add(int32_t at, const char* kind, std::string message, bool warning = false) {
        findings_.push_back({at, {}, 0, kind, std::move(message), warning});
    }
    void add_error(int32_t at, const ScriptError& e) {
        std::string gloss = gloss_of(e.message);
        add(at, "error", gloss.empty() ? cp932_to_utf8(e.message) : gloss);
    }
    // Gives '\0' outside the image, so looking one byte ahead at the very end needs no check of
    // its own.
    char at(int32_t i) const { return i >= 0 && i < length_ ? bytes_[i] : '\0'; }
    // Stops on the newline rather than after it, because walk() must still see that byte to end
    // the reach of an `if`.
    int32_t line_end(int32_t from) const {
        if (from >= length_) return length_;
        const void* lf = std::memchr(bytes_ + from, '\n', static_cast<size_t>(length_ - from));
        return lf ? static_cast<int32_t>(static_cast<const char*>(lf) - bytes_) : length_;
    }
    // During the walk the two sets hold only the commands defined earlier in the image, so a name
    // used in a condition above its `defsub` is not recognised there.
    bool is_command(std::string_view w) const {
        if (!w.empty() && w[0] == '_') w.remove_prefix(1);
        return index_.count(w) || user_commands_.count(std::string(w)) || lua_commands_.count(std::string(w));
    }
    // Block 0 holds whatever stands before the first label, so the label with index 0 opens block
    // 1. An unknown label gives -1, which propagate_phases() ignores and report() turns into a
    // finding.
    int block_of(const std::string& label) const {
        auto it = engine_.labels.index.find(label);
        return it == engine_.labels.index.end() ? -1 : it->second + 1;
    }

    void check_encoding();
    void walk();
    int32_t statement_end(int32_t from, bool& star) const;
    int32_t condition_end(int32_t from) const;
    std::vector<Span> pieces(Span args) const;
    std::string piece_text(Span s) const {
        return std::string(bytes_ + s.begin, static_cast<size_t>(s.end - s.begin));
    }
    bool literal(Span s, std::string& out) const;
    bool number(Span s, int32_t& out) const;
    void note_definitions(Statement& st);
    void apply_archive_settings();
    void propagate_phases();
    void report(const Statement& st);
    void check_file(const Statement& st, ArgKind kind, Span piece);
    void check_loops();
};

const WordInfo& Checker::word_info(std::string_view w) {
    if (last_word_ && last_word_->word == w) return *last_word_;
    auto [it, added] = words_.try_emplace(std::string(w));
    WordInfo& info = it->second;
    if (added) {
        info.word = it->first;
        if (auto e = index_.find(w); e != index_.end()) info.entry = &e->second;
        for (size_t k = 0; k < std::size(arg_rules); ++k) {
            if (arg_rules[k].word != w) continue;
            if (!info.rule_count) info.rule_first = static_cast<uint8_t>(k);
            ++info.rule_count;
        }
        info.ends_flow = ends_flow(w);
        info.game = w == "game";
        info.for_loop = w == "for";
        info.next = w == "next";
        // A word must be kept if a later pass can report it or follow it: it is unknown, unbuilt
        // or tied to a phase, takes a file or effect argument, or steers flow or loops. Leaving
        // such a word out here would silently drop its findings.
        info.keep = !info.entry || info.entry->phase != Phase::Any || !info.entry->handler ||
                    info.rule_count || info.ends_flow || info.game || info.for_loop || info.next ||
                    user_commands_.count(info.word);
    }
    last_word_ = &info;
    return info;
}

// The command word at `p`, read by the engine's reader (the cursor then stands after the word and
// its blanks), without a leading '_'; null after a word too long, which is reported.
const WordInfo* Checker::command_word_at(int32_t p, bool& bypass) {
    engine_.script.cursor = p;
    try {
        const Word word = read_word(engine_);
        std::string_view w = word.view();
        bypass = !w.empty() && w[0] == '_';
        // `_bg` and `bg` share one WordInfo; only the statement's bypass flag tells them apart.
        if (bypass) w.remove_prefix(1);
        return &word_info(w);
    } catch (const ScriptError& e) {
        add_error(p, e);
        // The caller then skips the rest of the line, as the cursor may stand anywhere.
        return nullptr;
    }
}

// Gives at most one warning for each script file. A byte-order mark decides at once; otherwise the
// whole file must read as UTF-8 and hold at least one multi-byte character, so a pure ASCII file
// passes without a warning.
void Checker::check_encoding() {
    const ScriptImage& img = engine_.script;
    auto check = [&](int32_t begin, int32_t end) {
        if (end - begin >= 3 && std::memcmp(bytes_ + begin, "\xEF\xBB\xBF", 3) == 0) {
            add(begin, "encoding",
                "the file starts with a UTF-8 byte-order mark; scripts are cp932 (Shift-JIS)", true);
            return;
        }
        // Valid UTF-8 with multi-byte characters: cp932 text almost never is.
        int32_t first = -1;
        int multi = 0;
        for (int32_t i = begin; i < end;) {
            auto c = static_cast<unsigned char>(bytes_[i]);
            if (c < 0x80) {
                ++i;
                continue;
            }
            // `n` is the number of continuation bytes that must follow: 0xC3 wants 1 and 0xE3
            // wants 2, while a stray 0x81 gives -1. One bad or cut-off sequence is enough to treat
            // the file as not UTF-8.
            int n = c >= 0xF0 && c < 0xF5 ? 3 : c >= 0xE0 ? 2 : c >= 0xC2 && c < 0xE0 ? 1 : -1;
            if (n < 0 || i + n >= end) return;
            for (int k = 1; k <= n; ++k)
                if ((static_cast<unsigned char>(bytes_[i + k]) & 0xC0) != 0x80) return;
            if (first < 0) first = i;
            ++multi;
            i += n + 1;
        }
        if (multi > 0)
            add(first, "encoding", "the file is stored in UTF-8; scripts are cp932 (Shift-JIS)", true);
    };
    if (!img.multi_file) {
        check(0, length_);
        return;
    }
    int32_t begin = 0;
    for (int n = 0; n < script_file_count; ++n) {
        check(begin, img.file_ends[static_cast<size_t>(n)]);
        // One byte separates the files in the image, so the next one begins just past the recorded
        // end. An empty range yields no finding.
        begin = img.file_ends[static_cast<size_t>(n)] + 1;
    }
}

// A command's arguments end at the line end, or at a ':' or ';' outside a string literal.
// `star` tells whether a '*' (perhaps a label) stands among them.
int32_t Checker::statement_end(int32_t from, bool& star) const {
    // These are the bytes to look at, not only those that end the arguments: a quote switches
    // `quoted`, a '*' sets `star`, and the scan then goes on.
    static const auto stops = [] {
        std::array<bool, 256> t{};
        for (unsigned char c : {'\n', '\0', '"', ':', ';', '*'}) t[c] = true;
        return t;
    }();
    bool quoted = false;
    star = false;
    for (int32_t i = from; i < length_; ++i) {
#ifdef __SSE2__
        // Sixteen bytes at a time up to the next byte that may end or mark the arguments.
        while (length_ - i >= 16) {
            const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes_ + i));
            __m128i hit = _mm_cmpeq_epi8(block, _mm_set1_epi8('\n'));
            for (char c : {'\0', '"', ':', ';', '*'})
                hit = _mm_or_si128(hit, _mm_cmpeq_epi8(block, _mm_set1_epi8(c)));
            const int mask = _mm_movemask_epi8(hit);
            if (mask != 0) {
                // Bit k of the mask stands for byte k of the block, so a mask of 0x28 has its
                // lowest bit at 3 and moves `i` by 3. The bytes compared above must stay the same
                // set as `stops`; one missing there would be skipped with SSE2 and found without
                // it.
                i += __builtin_ctz(static_cast<unsigned>(mask));
                break;
            }
            i += 16;
        }
#endif
        while (i < length_ && !stops[static_cast<unsigned char>(bytes_[i])]) ++i;
        if (i >= length_) break;
        char c = bytes_[i];
        // Tested before the quotes are considered, so an unclosed string ends with its line and
        // cannot swallow the statements below.
        if (c == '\n' || c == '\0') return i;
        if (c == '"') quoted = !quoted;
        // Set even inside a string. It only tells walk() that splitting the arguments is worth the
        // work; walk() then still wants a piece that begins with '*'.
        if (c == '*') star = true;
        if (!quoted && (c == ':' || c == ';')) return i;
    }
    return length_;
}

// The statements of an `if` line begin at the first command word that follows a complete operand.
int32_t Checker::condition_end(int32_t from) const {
    char prev = 0;
    for (int32_t i = from; i < length_;) {
        char c = bytes_[i];
        if (c == '\n') return i;
        if (c == '"') {
            ++i;
            while (i < length_ && bytes_[i] != '"' && bytes_[i] != '\n') ++i;
            if (at(i) == '"') ++i;
            prev = '"';
            continue;
        }
        if (is_lead_byte(static_cast<unsigned char>(c))) {
            // Both bytes are passed together, because the second can equal a letter or an operator
            // such as '|' and must not be read on its own.
            i += 2;
            prev = 'a';
            continue;
        }
        if ((word_byte(c) && !(c >= '0' && c <= '9'))) {
            int32_t j = i;
            while (j < length_ && word_byte(bytes_[j])) ++j;
            std::string w = lowered(std::string_view(bytes_ + i, static_cast<size_t>(j - i)));
            // A word opens a statement only where no operand is awaited. In `if %1==2 goto *a` the
            // byte before `goto` is '2', so the condition ends there; in `%goto` it is '%', and
            // the word is taken as the name of an operand.
            bool after_operand = prev != 0 && !std::strchr("=<>!&|+-*/([,%$?", prev);
            if (after_operand && is_command(w)) return i;
            // Both tests take an operand of their own. Storing '(' makes after_operand false for
            // the next word, so that word cannot be mistaken for the start of a statement.
            prev = w == "fchk" || w == "lchk" ? '(' : 'a';
            i = j;
            continue;
        }
        if (c != ' ' && c != '\t') prev = c;
        ++i;
    }
    return length_;
}

// Splits at commas outside strings and brackets and trims blanks: `1,"a,b.bmp",0` gives three
// pieces. An omitted argument stays as an empty piece, so the positions in arg_rules still fit;
// empty arguments give no pieces at all.
std::vector<Span> Checker::pieces(Span args) const {
    std::vector<Span> out;
    int depth = 0;
    bool quoted = false;
    int32_t start = args.begin;
    auto push = [&](int32_t end) {
        int32_t b = start, e = end;
        while (b < e && (bytes_[b] == ' ' || bytes_[b] == '\t')) ++b;
        while (e > b && (bytes_[e - 1] == ' ' || bytes_[e - 1] == '\t')) --e;
        out.push_back({b, e});
    };
    for (int32_t i = args.begin; i < args.end; ++i) {
        char c = bytes_[i];
        if (c == '"') quoted = !quoted;
        if (quoted) continue;
        if (c == '(' || c == '[') ++depth;
        // An extra closing bracket must not push the depth below 0, or the commas after it would
        // no longer split.
        if ((c == ')' || c == ']') && depth > 0) --depth;
        if (c == ',' && depth == 0) {
            push(i);
            start = i + 1;
        }
    }
    if (args.end > args.begin) push(args.end);
    return out;
}

// Accepts one whole string literal only. `"a"+"b"` also begins and ends with a quote, but the
// quotes left inside make it fail, since its value is computed.
bool Checker::literal(Span s, std::string& out) const {
    if (s.end - s.begin < 2 || bytes_[s.begin] != '"' || bytes_[s.end - 1] != '"') return false;
    out.assign(bytes_ + s.begin + 1, static_cast<size_t>(s.end - s.begin - 2));
    return out.find('"') == std::string::npos;
}

bool Checker::number(Span s, int32_t& out) const {
    std::string text = piece_text(s);
    if (text.empty()) return false;
    // At most nine digits are taken, so the largest value is 999999999, which fits in an int32_t.
    // Other text can only be an alias, and an expression or a variable fails.
    if (std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
        text.size() < 10) {
        out = static_cast<int32_t>(std::stol(text));
        return true;
    }
    auto it = numeric_aliases_.find(lowered(text));
    if (it == numeric_aliases_.end()) return false;
    out = it->second;
    return true;
}

// What later statements depend on: user commands, Lua commands, aliases, effects, tag mode.
void Checker::note_definitions(Statement& st) {
    const std::string_view w = st.word();
    if (w == "defsub" || w == "luasub") {
        int32_t i = st.args.begin;
        while (i < st.args.end && word_byte(bytes_[i])) ++i;
        std::string name =
            lowered(std::string_view(bytes_ + st.args.begin, static_cast<size_t>(i - st.args.begin)));
        (w == "defsub" ? user_commands_ : lua_commands_).insert(name);
    } else if (w == "numalias") {
        auto p = pieces(st.args);
        int32_t v = 0;
        // number() also resolves aliases, so after `numalias a,5` a later `numalias b,a` stores 5
        // for `b`.
        if (p.size() == 2 && number(p[1], v)) numeric_aliases_[lowered(piece_text(p[0]))] = v;
    } else if (w == "effect") {
        auto p = pieces(st.args);
        int32_t n = 0;
        if (!p.empty() && number(p[0], n))
            effects_.insert(n);
        else
            effects_known_ = false; // a computed slot: any number may be defined
    } else if (w == "pretextgosub" || w == "english") {
        tag_mode_ = true;
    }
}

// Reads the image once from front to back. Each statement leaves `p` at the end of its arguments,
// and the ':', ';' or newline found there is handled by the next turn of the loop. Reading words
// goes through the engine's cursor, which is set from `p` before and copied back after.
void Checker::walk() {
    int block = 0;
    bool conditional = false;
    std::unordered_set<int32_t> duplicate_at(duplicates_.begin(), duplicates_.end());
    statements_.reserve(static_cast<size_t>(length_ / 40) + 16);
    for (int32_t p = 0; p < length_;) {
        char c = bytes_[p];
        if (c == ' ' || c == '\t' || c == ':' || c == '~') {
            ++p;
            continue;
        }
        if (c == '\n') {
            ++p;
            // An `if` governs its own line only.
            conditional = false;
            continue;
        }
        if (c == ';') {
            p = line_end(p);
            continue;
        }
        if (c == '*') {
            engine_.script.cursor = p + 1;
            try {
                std::string name(read_word(engine_).view());
                // A repeated label does not open a block: its name leads to the block of another
                // definition, and going back to that number would break the rising block order
                // that propagate_phases() needs.
                if (int b = block_of(name); b > 0 && !duplicate_at.count(p)) block = b;
            } catch (const ScriptError& e) {
                add_error(p, e);
                engine_.script.cursor = line_end(p);
            }
            p = engine_.script.cursor;
            continue;
        }
        Statement st;
        st.at = p;
        st.block = block;
        st.conditional = conditional;
        // Blanks, separators, comments and labels are dealt with above, so whatever does not begin
        // with a letter or '_' counts as text here, digits included.
        if (!(word_byte(c) && !(c >= '0' && c <= '9'))) {
            // Text lines in a row share their phases: the first of them stands for the others.
            st.text = true;
            p = line_end(p);
            if (statements_.empty() || !statements_.back().text || statements_.back().block != block)
                statements_.push_back(std::move(st));
            continue;
        }
        engine_.script.cursor = p;
        st.info = command_word_at(p, st.bypass);
        if (!st.info) {
            p = line_end(p);
            continue;
        }
        p = engine_.script.cursor;
        const bool condition = st.word() == "if" || st.word() == "notif";
        // condition_end() does not look for stars, so for an `if` this stays true and its
        // condition is always split.
        bool star = true;
        st.args = {p, condition ? condition_end(p) : statement_end(p, star)};
        p = st.args.end;
        // Set after this statement was given its own flag, so it takes effect from the next one.
        // In `if %0==1 mov %1,2:goto *a` both `mov` and `goto` are conditional.
        if (condition) conditional = true;
        st.first_ref = static_cast<uint32_t>(refs_.size());
        for (Span piece : star ? pieces(st.args) : std::vector<Span>{}) {
            // The star must open the piece: `"Yes",*yes,"No",*no` gives two labels, while the star
            // in `2*3` is a multiplication.
            if (at(piece.begin) != '*') continue;
            int32_t j = piece.begin + 1;
            while (j < piece.end && word_byte(bytes_[j])) ++j;
            refs_.push_back(
                {piece.begin, lowered(std::string_view(bytes_ + piece.begin + 1,
                                                       static_cast<size_t>(j - piece.begin - 1)))});
        }
        st.ref_count = static_cast<uint32_t>(refs_.size()) - st.first_ref;
        // Done at once rather than after the walk, because the next line may already use the new
        // command in a condition or the new alias as a number.
        if (st.entry() && st.entry()->phase == Phase::Definition) note_definitions(st);
        // A built word of both phases with nothing to look up (most of a script: `mov`, `add`,
        // `if`) cannot be wrong here and leads nowhere: it is not kept.
        if (st.ref_count || st.info->keep) statements_.push_back(std::move(st));
    }
}

// The archive commands only record settings: running them gives the lookup the game will have.
void Checker::apply_archive_settings() {
    for (const Statement& st : statements_) {
        const std::string_view w = st.word();
        if (w != "vla" && w != "vl2" && w != "vl3" && w != "vladir" && w != "addvladir") continue;
        if (!st.entry() || !st.entry()->handler) continue;
        // The handler reads its arguments from the cursor, so it must stand where it would after
        // the command word in a running game.
        engine_.script.cursor = st.args.begin;
        try {
            st.entry()->handler(engine_);
        } catch (const ScriptError& e) {
            // A setting that fails is reported, and those after it are still applied.
            add_error(st.at, e);
        }
    }
    try {
        // Built after the loop, so that the lookups in report() see all the settings together. A
        // failure here belongs to no single statement and is placed at offset 0.
        build_archive_indexes(engine_);
    } catch (const ScriptError& e) {
        add_error(0, e);
    }
}

// The definition block runs from *define to `game`, the game from *start; a label reached by a
// literal jump or call runs in the phases of the statement that names it. Labels a
// definition-block command stores (textgosub and the like) run in the game.
void Checker::propagate_phases() {
    const int blocks = static_cast<int>(engine_.labels.entries.size()) + 1;
    // For each block the index of its first statement; the size of the list means none. The extra
    // entry at the end gives the last block a neighbour to compare with.
    std::vector<uint32_t> first(static_cast<size_t>(blocks) + 1, static_cast<uint32_t>(statements_.size()));
    for (size_t i = statements_.size(); i-- > 0;)
        first[static_cast<size_t>(statements_[i].block)] = static_cast<uint32_t>(i);
    // A block without statements takes the start of the one after it. With statements in blocks 1,
    // 1 and 3, block 2 gets index 2; the statement there belongs to block 3, so the loop below
    // does nothing and the flow falls through.
    for (int b = blocks - 1; b >= 0; --b)
        first[static_cast<size_t>(b)] =
            std::min(first[static_cast<size_t>(b)], first[static_cast<size_t>(b) + 1]);
    std::vector<uint8_t> reached(static_cast<size_t>(blocks), 0);
    std::vector<std::pair<int, uint8_t>> work;
    // Missing labels arrive as -1 and are dropped, as are phases the block already has.
    auto push = [&](int b, uint8_t bits) {
        if (b >= 0 && b < blocks && (bits & ~reached[static_cast<size_t>(b)])) work.emplace_back(b, bits);
    };
    push(block_of("define"), in_definition);
    push(block_of("start"), in_game);
    while (!work.empty()) {
        auto [b, bits] = work.back();
        work.pop_back();
        // The same block may wait in the list twice, so the bits are masked again. Each block
        // takes each bit only once, which ends the loop even when labels jump in circles.
        uint8_t cur = bits & ~reached[static_cast<size_t>(b)];
        if (!cur) continue;
        reached[static_cast<size_t>(b)] |= cur;
        uint32_t i = first[static_cast<size_t>(b)];
        for (; i < statements_.size() && statements_[i].block == b && cur; ++i) {
            Statement& st = statements_[i];
            st.phases |= cur;
            if (st.text) continue;
            const bool stored = st.entry() && st.entry()->phase == Phase::Definition;
            for (uint32_t r = st.first_ref; r < st.first_ref + st.ref_count; ++r)
                push(block_of(refs_[r].name), stored ? in_game : cur);
            // A user command runs the label of its own name, so it counts as a call to that label
            // unless '_' bypasses it.
            if (!st.bypass && !user_commands_.empty() && user_commands_.count(std::string(st.word())))
                push(block_of(std::string(st.word())), cur);
            // If only the definition phase was active, nothing is left and the rest of the block
            // is not marked; a game bit carried along goes on.
            if (st.info->game) cur &= static_cast<uint8_t>(~in_definition);
            // After an `if` the jump may not be taken, so what follows still counts as reached. An
            // unconditional `goto` stops here and also prevents the fall into the next block.
            if (!st.conditional && st.info->ends_flow) cur = 0;
        }
        if (cur) push(b + 1, cur);
    }
}

void Checker::check_file(const Statement& st, ArgKind kind, Span piece) {
    std::string text;
    // Only a plain string can be checked ahead of play; names built from variables are passed over
    // without a finding.
    if (!literal(piece, text) || text.empty()) return;
    const std::string low = lowered(text);
    std::string name = text;
    const char* what = "sound";
    if (kind == ArgKind::Picture) {
        what = "picture";
        // These words name a colour or an action, not a file.
        if ((st.word() == "bg" && (low == "white" || low == "black" || low[0] == '#')) ||
            (st.word() == "btndef" && low == "clear"))
            return;
        ImageTag tag;
        try {
            parse_image_tag(engine_, text, Transparency::LeftUp, tag);
        } catch (const ScriptError&) {
            add(piece.begin, "file", "malformed image tag \"" + cp932_to_utf8(text) + "\"");
            return;
        }
        // The file name must come from the parsed tag, not from the raw text; a tag whose source
        // is not a file leaves nothing to look up.
        if (tag.source != TagSource::File) return;
        name = tag.file;
    } else if (kind == ArgKind::Sound) {
        // For these two commands a leading '*' does not introduce a file name.
        if ((st.word() == "play" || st.word() == "playonce") && text[0] == '*') return;
        if (text[0] == '(') {
            size_t close = text.find(')');
            if (close == std::string::npos) return;
            // The bracketed part is not part of the name: `(3)a.ogg` is looked up as `a.ogg`.
            name = text.substr(close + 1);
        }
    } else {
        what = "movie";
        if (st.word() == "movie" && low == "stop") return;
    }
    if (name.empty()) return;
    try {
        if (resource_exists(engine_, name)) return;
    } catch (const ScriptError&) {
        add(piece.begin, "file",
            std::string(what) + " \"" + cp932_to_utf8(name) + "\" lies outside the game folder");
        return;
    }
    add(piece.begin, "file",
        std::string(what) + " \"" + cp932_to_utf8(name) +
            "\" is in neither the game folder nor its archives");
}

void Checker::report(const Statement& st) {
    if (st.text) {
        // Needs the definition phase alone. Text that the game also reaches, or that no path was
        // found to, is not reported, nor is any text once a tag command was seen.
        if (st.phases == in_definition && !tag_mode_)
            add(st.at, "phase", "text line in the definition block: text can only be shown after game");
        return;
    }
    const std::string& w = st.info->word;
    for (uint32_t r = st.first_ref; r < st.first_ref + st.ref_count; ++r)
        if (block_of(refs_[r].name) < 0)
            add(refs_[r].at, "label", w + ": label *" + refs_[r].name + " does not exist");
    if (w == "defsub") {
        int32_t i = st.args.begin;
        while (i < st.args.end && word_byte(bytes_[i])) ++i;
        std::string name =
            lowered(std::string_view(bytes_ + st.args.begin, static_cast<size_t>(i - st.args.begin)));
        // The command would run the label of its own name, so that label has to exist.
        if (!name.empty() && block_of(name) < 0)
            add(st.at, "label", "defsub " + name + ": label *" + name + " does not exist");
    }
    // A user command takes the place of a built-in one, so the table's phases and argument rules
    // do not apply to it. With a leading '_' the checks go on.
    if (!st.bypass && !user_commands_.empty() && user_commands_.count(w)) return;
    if (!st.entry()) {
        if (lua_commands_.count(w)) return;
        if (!st.bypass && st.phases != in_definition && !w.empty()) {
            const char* folder_file = nullptr;
            std::string rest;
            // Such a word is a voice line rather than a command: `dv12` wants `voice\12.wav`,
            // `mv12` wants `voice\12.mp3` and `v12` wants `voice\12.wav`. A mistyped command
            // beginning with 'v' is therefore reported as a missing voice file.
            if (w.compare(0, 2, "dv") == 0) {
                rest = w.substr(2);
                folder_file = ".wav";
            } else if (w.compare(0, 2, "mv") == 0) {
                rest = w.substr(2);
                folder_file = ".mp3";
            } else if (w[0] == 'v') {
                rest = w.substr(1);
                folder_file = ".wav";
            }
            if (folder_file) {
                std::string voice = "voice\\" + rest + folder_file;
                if (!resource_exists(engine_, voice))
                    add(st.at, "file",
                        "voice \"" + voice + "\" (the voice line " + w +
                            ") is in neither the game folder nor its archives");
                return;
            }
        }
        add(st.at, "command", "unknown command " + w);
        return;
    }
    const CommandEntry& entry = *st.entry();
    // Both tests compare with exactly one bit, so a statement reached in both phases, or in
    // neither, gives no phase finding.
    if (entry.phase == Phase::Definition && st.phases == in_game)
        add(st.at, "phase", w + " belongs in the definition block (between *define and game)");
    else if (entry.phase == Phase::Game && st.phases == in_definition)
        add(st.at, "phase", w + " works only in the game (after game), not in the definition block");
    if (!entry.handler) add(st.at, "unbuilt", w + " is not built yet (" + entry.feature + ")");

    if (!st.info->rule_count) return;
    const std::vector<Span> args = pieces(st.args);
    for (int k = st.info->rule_first; k < st.info->rule_first + st.info->rule_count; ++k) {
        const ArgRule& rule = arg_rules[k];
        // The argument was left out, so there is nothing to check.
        if (static_cast<size_t>(rule.index) >= args.size()) continue;
        Span piece = args[static_cast<size_t>(rule.index)];
        if (rule.kind != ArgKind::Effect) {
            check_file(st, rule.kind, piece);
            continue;
        }
        // A lone number names a slot of the effect table; more after it is an effect written inline.
        int32_t n = 0;
        // `print 7` has one argument at index 0, and 0 + 1 == 1, so slot 7 must be defined; `print
        // 7,500` has two and is passed over. One computed `effect` slot turns this check off for
        // the whole script.
        if (effects_known_ && static_cast<size_t>(rule.index) + 1 == args.size() && number(piece, n) &&
            !effects_.count(n))
            add(piece.begin, "effect",
                "effect " + std::to_string(n) + " is used but never defined (effect " + std::to_string(n) +
                    ",...)");
    }
}

// Within one label block, each `for` needs a later `next` and each `next` an earlier `for`.
void Checker::check_loops() {
    // Offsets of the loops still open, the innermost last. A `next` closes the last one, so with
    // two `for` and one `next` the outer `for` is reported.
    std::vector<int32_t> open;
    int block = -1;
    auto close_block = [&]() {
        for (int32_t at_for : open) add(at_for, "loop", "for without a next in its label block");
        open.clear();
    };
    for (const Statement& st : statements_) {
        if (st.block != block) {
            close_block();
            block = st.block;
        }
        if (!st.info) continue;
        if (st.info->for_loop) open.push_back(st.at);
        if (st.info->next) {
            if (open.empty())
                add(st.at, "loop", "next without a for before it in its label block");
            else
                open.pop_back();
        }
    }
    // No change of block follows the last one, so its open loops are reported here.
    close_block();
}

std::vector<CheckFinding> Checker::run() {
    ScriptImage& img = engine_.script;
    try {
        load_script(engine_);
    } catch (const EngineExit&) {
        // The check goes on after this with whatever image the loader left, as it does after a
        // failed label table below.
        add(0, "error", "the global variable border in the script header is above 4094");
    }
    // Taken only now, because loading fills the buffer.
    bytes_ = img.bytes.data();
    length_ = img.length;
    check_encoding();
    try {
        build_label_table(engine_, &duplicates_);
    } catch (const ScriptError& e) {
        add_error(img.cursor, e);
    }
    for (int32_t d : duplicates_) {
        // `d` is the offset of the '*', so the name begins one byte later.
        engine_.script.cursor = d + 1;
        add(d, "label", "label *" + std::string(read_word(engine_).view()) + " is defined twice");
    }
    for (const char* required : {"define", "start"})
        if (block_of(required) < 0) add(0, "label", std::string("the script has no *") + required + " label");

    walk();
    apply_archive_settings();
    propagate_phases();
    for (const Statement& st : statements_) report(st);
    check_loops();

    // A stable sort keeps findings at the same offset in the order the passes added them.
    std::stable_sort(findings_.begin(), findings_.end(),
                     [](const CheckFinding& a, const CheckFinding& b) { return a.offset < b.offset; });
    for (auto& f : findings_) {
        ScriptPlace place = script_place(engine_, f.offset);
        f.file = cp932_to_utf8(place.file);
        f.line = place.line;
    }
    // The list is moved out and the other members are not reset, so a Checker serves for one run.
    return std::move(findings_);
}

std::string json_string(std::string_view s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            // An escape takes six characters and the closing zero, so eight bytes are enough.
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(static_cast<unsigned char>(c)));
            out += buf;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

} // namespace

// Throws a runtime_error when the folder holds no script. Problems in the script itself come back
// as findings, though a ScriptError that no pass catches still reaches the caller.
std::vector<CheckFinding> check_game(const std::filesystem::path& game_dir) {
    {
        FileLookup files(game_dir);
        if (!script_files_exist(files)) throw std::runtime_error(no_script_message(game_dir.string()));
    }
    PlatformOptions options;
    options.headless = true;
    // Declared before the engine, so it is destroyed after the engine that was built on it.
    auto platform = make_platform(options);
    Engine engine(*platform, Paths{game_dir, game_dir, game_dir});
    return Checker(engine).run();
}

// Returns 0 when nothing was found, 1 when there are findings or a script error stopped the check,
// and 2 when the folder cannot be used or another exception arrives.
int run_check(const std::string& game_dir, bool json) {
    namespace fs = std::filesystem;
    // With an error_code a bad path ends in the message below instead of an exception.
    std::error_code ec;
    fs::path dir = fs::absolute(game_dir, ec);
    if (ec || !fs::is_directory(dir, ec)) {
        std::fprintf(stderr, "velmor: no game folder at %s\n", game_dir.c_str());
        return 2;
    }
    dir = fs::canonical(dir, ec);
    // check_game() tests this too, but here the message can name the folder as the user typed it.
    if (FileLookup files(dir); !script_files_exist(files)) {
        std::fprintf(stderr, "velmor: %s\n", no_script_message(game_dir).c_str());
        return 2;
    }
    std::vector<CheckFinding> findings;
    try {
        findings = check_game(dir);
    } catch (const ScriptError& e) {
        // Findings are caught where they arise; one that is not stops the check, told plainly.
        const std::string gloss = gloss_of(e.message);
        std::fprintf(stderr, "velmor: the check stopped: %s\n",
                     (gloss.empty() ? cp932_to_utf8(e.message) : gloss).c_str());
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "velmor: %s\n", e.what());
        return 2;
    }
    for (const CheckFinding& f : findings) {
        // Each finding is a complete JSON object on its own line, so the output can be read line
        // by line; the whole is not a JSON array.
        if (json)
            std::printf("{\"file\":%s,\"line\":%d,\"severity\":\"%s\",\"kind\":\"%s\",\"message\":%s}\n",
                        json_string(f.file).c_str(), f.line, f.warning ? "warning" : "error", f.kind.c_str(),
                        json_string(f.message).c_str());
        else
            std::printf("%s:%d: %s%s\n", f.file.c_str(), f.line, f.warning ? "warning: " : "",
                        f.message.c_str());
    }
    // Warnings count as well, so a script with nothing but an encoding warning still gives 1.
    return findings.empty() ? 0 : 1;
}

} // namespace velmor
