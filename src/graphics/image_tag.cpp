// The image tag parser, left to right over the tag's bytes.
#include "graphics/image_tag.h"

#include "core/cp932.h"
#include "core/engine.h"
#include "core/error_report.h"
#include "graphics/image_decoders.h"

#include <algorithm>

namespace velmor {
namespace {

// Parses an image tag into an ImageTag with a one-byte lookahead reader that moves only forward.
// parse_image_tag clears the result, then tries a leading `*`, the `<` filters, the `:` options
// and the `>` fill in that order; what remains is the file name. The helpers share the one reader,
// so each must leave the cursor exactly where its caller goes on. Malformed input ends in
// report_error, which does not return, so no helper hands back an error state except hex_color,
// whose callers raise the error.
class TagReader {
public:
    TagReader(Engine& engine, std::string_view tag) : engine_(engine), tag_(tag) {}

    bool at_end() const { return pos_ >= tag_.size(); }
    // The end reads as a zero byte instead of failing, so take with an ordinary character is
    // simply false there. Loops that skip input must still test at_end, because next no longer
    // advances.
    char peek() const { return at_end() ? '\0' : tag_[pos_]; }
    char next() { return at_end() ? '\0' : tag_[pos_++]; }
    bool take(char c) {
        if (peek() != c) return false;
        ++pos_;
        return true;
    }
    std::string_view rest() const { return tag_.substr(std::min(pos_, tag_.size())); }
    void skip_to_end() { pos_ = tag_.size(); }

    [[noreturn]] void tag_error() {
        report_error(engine_, SJ("タグエラー"), SJ("タグの指定がおかしいです。"));
    }
    [[noreturn]] void error(const std::string& message) { report_error(engine_, SJ("エラー"), message); }

    bool digit() const { return peek() >= '0' && peek() <= '9'; }
    // Unsigned decimal digits (none reads 0); large values saturate.
    int32_t number() {
        // The 64-bit value is capped after each digit, so the next multiplication by ten cannot
        // overflow: `2147483650` reads as 2147483647.
        int64_t v = 0;
        while (digit()) v = std::min<int64_t>(v * 10 + (next() - '0'), INT32_MAX);
        return static_cast<int32_t>(v);
    }
    // Optional sign, then digits.
    int32_t signed_number() {
        bool negative = false;
        // A lone sign reads as 0. Negating is within range because number gives at most
        // 2147483647.
        if (peek() == '+' || peek() == '-') negative = next() == '-';
        int32_t v = number();
        return negative ? -v : v;
    }
    // Six hex digits after a '#' already consumed; false when fewer follow.
    bool hex_color(uint32_t& out) {
        uint32_t v = 0;
        for (int i = 0; i < 6; ++i) {
            const char c = peek();
            int d = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                           : -1;
            // The digits already read stay consumed on failure, and `out` is untouched; callers
            // treat false as an error and do not try another reading.
            if (d < 0) return false;
            ++pos_;
            v = v << 4 | static_cast<uint32_t>(d);
        }
        out = v;
        return true;
    }

    Engine& engine() { return engine_; }

private:
    Engine& engine_;
    std::string_view tag_;
    size_t pos_ = 0;
};

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Filters may come in either order, and a repeated one replaces the earlier value.
// `<b128,rgb255,128,64>` sets brightness 128, red 255, green 128 and blue 64.
void parse_filters(TagReader& r, ImageTag& out) {
    for (;;) {
        const char c = lower(r.peek());
        // Without this test, a tag with no closing `>` would still end in an error, but only
        // through the last branch.
        if (r.at_end()) r.tag_error();
        if (c == '>') {
            r.next();
            return;
        }
        if (c == ' ' || c == ',') {
            r.next();
        } else if (c == 'b') {
            r.next();
            // A `b` without digits gives 0, which is a valid brightness and makes the picture
            // black.
            out.brightness = r.number();
        } else if (c == 'r') {
            r.next();
            if (lower(r.next()) != 'g' || lower(r.next()) != 'b') r.tag_error();
            out.filter_red = r.number();
            if (!r.take(',')) r.tag_error();
            out.filter_green = r.number();
            if (!r.take(',')) r.tag_error();
            out.filter_blue = r.number();
        } else {
            r.tag_error();
        }
    }
}

// `/N;` or `/N,wait,loop` up to and including the ';'.
void parse_animation(TagReader& r, ImageTag& out) {
    out.cells = r.number();
    if (out.cells <= 0) r.tag_error(); // a cell width of picture / 0
    // The `;` is only looked at, not consumed: parse_image_tag takes it after this returns, for
    // the long form too.
    if (r.peek() == ';') {
        out.cell_wait = never_advance;
        out.loop_mode = 3;
        return;
    }
    if (!r.take(',')) r.tag_error();
    if (r.take('<')) {
        out.cell_wait = per_cell_waits;
        out.waits.clear();
        // Reads exactly one time per cell, with a separator between times but none after the last.
        // `/3,<100,200,300>,0;` gives 3 cells, waits of 100, 200 and 300, and loop mode 0.
        for (int32_t i = 0; i < out.cells; ++i) {
            if (r.at_end()) r.tag_error();
            out.waits.push_back(r.number());
            if (i + 1 < out.cells) {
                if (r.at_end()) r.tag_error();
                r.next(); // any single separator
            }
        }
        if (!r.take('>')) r.tag_error();
    } else {
        out.cell_wait = r.number();
    }
    if (!r.take(',')) r.tag_error();
    out.loop_mode = r.number();
    // Loop mode 3 overrides whatever wait was read, including a per-cell list, which stays in
    // `waits` but is no longer selected by `cell_wait`.
    if (out.loop_mode == 3) out.cell_wait = never_advance;
}

// Skips anything but digits and signs up to `stops`; the tag error at the end of the tag.
char skip_to(TagReader& r, std::string_view stops) {
    // The stop character is consumed and returned, so a caller that allows several can tell which
    // one ended the skip.
    for (;;) {
        if (r.at_end()) r.tag_error();
        if (stops.find(r.peek()) != std::string_view::npos) return r.next();
        r.next();
    }
}

// The order is an optional layout, one or more colours, then the text. `/26,26,0;#ffffff#ff0000Hi`
// gives 26 by 26 characters, gap 0, two colours and therefore two cells, and the text `Hi`.
void parse_string_sprite(TagReader& r, ImageTag& out) {
    out.source = TagSource::String;
    out.mode = Transparency::Alpha;
    out.cell_wait = 16777215;
    out.loop_mode = 3;
    if (r.take('/')) {
        out.string_layout = true;
        out.char_width = r.signed_number();
        skip_to(r, ",");
        out.char_height = r.signed_number();
        skip_to(r, ",");
        out.char_gap = r.signed_number();
        // A comma here announces a fourth value, the style; a semicolon ends the layout and leaves
        // `style_given` unset.
        if (skip_to(r, ",;") == ',') {
            out.style_given = true;
            out.style = r.signed_number();
            skip_to(r, ";");
        }
    }
    // Every `#` directly after a colour starts another colour, so literal text cannot begin with
    // that character.
    while (r.take('#')) {
        if (out.colors.size() == max_string_colors) r.tag_error();
        uint32_t c = 0;
        if (!r.hex_color(c)) r.tag_error();
        out.colors.push_back(c);
    }
    if (out.colors.empty()) r.error(SJ("画像タグ:sの次は色指定#rrggbbです。"));
    out.cells = static_cast<int32_t>(out.colors.size());
    std::string_view text = r.rest();
    if (!text.empty() && text[0] == '$') {
        // A second reader parses the digits after the `$`: `$12` takes string variable 12, and
        // anything after the digits is ignored. Since number is never negative, only the upper
        // bound needs a check.
        TagReader var(r.engine(), text.substr(1));
        const int32_t n = var.number();
        if (n >= variable_count) r.error(SJ("文字列変数番号が範囲外です。"));
        out.file = r.engine().vars.strings[static_cast<size_t>(n)];
    } else {
        out.file = std::string(text);
    }
    r.skip_to_end();
}

// `>100,50,#ff0000#00ff00` makes a 100 by 50 picture with two cells of 50 columns each.
void parse_fill(TagReader& r, ImageTag& out) {
    const std::string wrong = SJ("グラフィックファイルのタグ指定*が間違っています。");
    out.source = TagSource::Fill;
    out.fill_width = r.number();
    if (!r.take(',')) r.error(wrong);
    out.fill_height = r.number();
    if (!r.take(',')) r.error(wrong);
    if (out.fill_width <= 0 || out.fill_height <= 0) r.tag_error();
    // The rectangle is a picture of that size: held to what a picture file may claim.
    if (out.fill_width > max_picture_side || out.fill_height > max_picture_side ||
        int64_t{out.fill_width} * out.fill_height > max_picture_pixels)
        r.error(SJ("矩形塗りつぶしの大きさが大きすぎます。"));
    // The body runs at least once, so a fill without a colour is an error and the cell count, by
    // which the loader divides the width, is never 0.
    do {
        if (!r.take('#')) r.error(wrong);
        if (out.colors.size() == max_fill_colors) r.error(SJ("矩形塗りつぶしの数は32個までです"));
        uint32_t c = 0;
        if (!r.hex_color(c)) r.error(wrong);
        out.colors.push_back(c);
    } while (!r.at_end());
    // More cells than columns would leave cells of no width.
    if (static_cast<int32_t>(out.colors.size()) > out.fill_width) r.tag_error();
    out.cells = static_cast<int32_t>(out.colors.size());
}

} // namespace

void parse_image_tag(Engine& engine, std::string_view tag, Transparency default_mode, ImageTag& out) {
    // Colours, waits and the mask name are built by appending, so values left from an earlier
    // parse must be dropped first.
    out = ImageTag{};
    out.mode = default_mode;
    TagReader r(engine, tag);
    if (r.take('*')) {
        out.source = TagSource::Blank;
        // The rest of a `*` tag is ignored, and the default mode does not apply to it.
        out.mode = Transparency::LeftUp;
        return;
    }
    if (r.take('<')) parse_filters(r, out);
    if (r.take(':')) {
        while (r.peek() == ' ' || r.peek() == '\t') r.next();
        // Option letters match in lower case only, unlike the filter letters, which are folded
        // first.
        switch (r.peek()) {
        case 'l':
            r.next();
            out.mode = Transparency::LeftUp;
            break;
        case 'r':
            r.next();
            out.mode = Transparency::RightUp;
            break;
        case 'c':
            r.next();
            out.mode = Transparency::Copy;
            break;
        case 'a':
            r.next();
            out.mode = Transparency::Alpha;
            break;
        case '#':
            r.next();
            out.mode = Transparency::KeyColor;
            if (!r.hex_color(out.key_color)) r.tag_error();
            break;
        case '!':
            r.next();
            out.mode = Transparency::KeyColor;
            out.key_is_index = true;
            out.key_index = r.number();
            break;
        case 'm':
            r.next();
            // Copy is provisional: once the loader has joined the mask to the picture, it changes
            // the record to alpha. The mask name runs up to the next `/` or `;`.
            out.mode = Transparency::Copy;
            while (!r.at_end() && r.peek() != '/' && r.peek() != ';') out.mask += r.next();
            break;
        case 's':
            r.next();
            parse_string_sprite(r, out);
            return;
        // Without a known letter the default mode stays and nothing is consumed, so
        // `:/2,100,0;a.bmp` sets only the animation.
        default:
            break;
        }
        // Other characters before the `;` or `/` are passed over without an error.
        for (;;) {
            if (r.at_end()) r.tag_error(); // options without a ';' name no file
            const char c = r.next();
            if (c == ';') break;
            if (c == '/') {
                parse_animation(r, out);
                if (!r.take(';')) {
                    // Text after the loop mode is skipped up to the ';'.
                    while (!r.at_end() && r.peek() != ';') r.next();
                    if (!r.take(';')) r.tag_error();
                }
                break;
            }
        }
    }
    // Filters and options may stand before a fill, so this is tested only after both have been
    // consumed.
    if (r.take('>')) {
        parse_fill(r, out);
        return;
    }
    // Takes everything left, unchecked: an empty name is passed on as it is.
    out.file = std::string(r.rest());
}

} // namespace velmor
