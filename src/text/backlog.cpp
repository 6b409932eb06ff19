// The backlog's record of read pages and the commands that set it up and query it.
#include "text/backlog.h"

#include "core/cp932.h"
#include "core/engine.h"
#include "core/error_report.h"
#include "graphics/image_loader.h"
#include "graphics/sprites.h"
#include "script/command_table.h"
#include "script/readers.h"

#include <algorithm>
#include <cstdio>

namespace velmor {

// The limit is tested against the whole piece, which is then kept or dropped entire, never cut: a
// piece that ends exactly on max_backlog_page_bytes still goes in, one byte more and none of it
// does.
void backlog_append(Engine& e, std::string_view bytes) {
    BacklogState& b = e.backlog;
    if (!b.recording) return;
    if (b.current_text.size() + bytes.size() > max_backlog_page_bytes) {
        // Told once a page: the flag stays up until backlog_commit or backlog_clear starts another
        // page.
        if (!b.overflow_noted) {
            std::fprintf(stderr, "velmor: a backlog page passed %zu bytes; the rest of it is not kept\n",
                         max_backlog_page_bytes);
            std::fflush(stderr);
            b.overflow_noted = true;
        }
        return;
    }
    b.current_text += bytes;
}

// Works with recording off too. Clearing `committed` is what lets the next backlog_commit take a
// page again.
void backlog_set_tag(Engine& e, std::string_view tag) {
    BacklogState& b = e.backlog;
    b.current_tag = whole_characters(tag, max_backlog_tag_bytes);
    b.committed = false;
}

void backlog_commit(Engine& e) {
    BacklogState& b = e.backlog;
    // Text that arrives after a commit but before the next tagged line is not pushed as a page of
    // its own; it stays in current_text and opens the next page.
    if (!b.recording || b.current_text.empty() || b.committed) return;
    b.committed = true;
    b.pages.push_back(std::move(b.current_text));
    b.tags.push_back(std::move(b.current_tag));
    // A moved-from string has no guaranteed content, so both are emptied explicitly.
    b.current_text.clear();
    b.current_tag.clear();
    b.overflow_noted = false;
    // With max_pages 16, the 17th page pushes out the oldest. Zero or a negative limit counts as
    // 0, so even the page just added goes. Both deques grow and shrink together, which keeps a
    // page and its tag at the same index.
    while (b.pages.size() > static_cast<size_t>(std::max(b.max_pages, 0))) {
        b.pages.pop_front();
        b.tags.pop_front();
    }
}

// `recording` and `committed` keep their values: after a commit, a new tag is still needed before
// another page can be committed.
void backlog_clear(Engine& e) {
    BacklogState& b = e.backlog;
    b.pages.clear();
    b.tags.clear();
    b.current_text.clear();
    b.current_tag.clear();
    b.overflow_noted = false;
}

namespace {

// Counts back from the newest: with 3 entries, n = 1 gives index 2, n = 3 gives index 0 and n = 4
// gives null. Negatives must be refused before the cast to size_t. The pointer refers to the live
// record, so it holds only until the backlog changes.
template <typename List> const std::string* pick(const List& list, const std::string& current, int32_t n) {
    if (n < 0) return nullptr;
    if (n == 0) return &current;
    if (static_cast<size_t>(n) > list.size()) return nullptr;
    return &list[list.size() - static_cast<size_t>(n)];
}

} // namespace

const std::string* backlog_page(const Engine& e, int32_t n) {
    return pick(e.backlog.pages, e.backlog.current_text, n);
}

const std::string* backlog_tag(const Engine& e, int32_t n) {
    return pick(e.backlog.tags, e.backlog.current_tag, n);
}

// Assigning through the base parts leaves the game part, with its pages, untouched.
void backlog_load_defaults(Engine& e) {
    BacklogState& b = e.backlog;
    b.setup() = BacklogSetup{};
    b.cache() = BacklogCache{};
}

void backlog_game_reset(Engine& e) {
    e.backlog.game() = BacklogGame{};
}

namespace {

void cmd_lookbackon(Engine& e) {
    e.backlog.recording = true;
}
void cmd_lookbackoff(Engine& e) {
    e.backlog.recording = false;
}
void cmd_lookbackflush(Engine& e) {
    backlog_clear(e);
}
// Pages already held are trimmed only at the next backlog_commit.
void cmd_maxkaisoupage(Engine& e) {
    e.backlog.max_pages = read_int(e);
}
void cmd_lookbackcolor(Engine& e) {
    skip_blanks(e);
    e.backlog.viewer_colour = read_color(e);
}
void cmd_lookbackvoice(Engine& e) {
    read_str(e, e.backlog.viewer_voice);
}

void cmd_lookbackbutton(Engine& e) {
    BacklogState& b = e.backlog;
    for (size_t k = 0; k < 4; ++k) {
        if (k) expect_comma(e);
        read_str(e, b.button_tags[k]);
    }
    for (size_t k = 0; k < 4; ++k) {
        // Released before the tag is tested, so an empty tag also removes a picture loaded
        // earlier.
        b.buttons[k].release();
        if (!b.button_tags[k].empty()) load_image(e, b.buttons[k], b.button_tags[k]);
    }
}

void cmd_lookbacksp(Engine& e) {
    BacklogState& b = e.backlog;
    const int32_t up = read_int(e);
    expect_comma(e);
    const int32_t down = read_int(e);
    sprite_at(e, up);
    sprite_at(e, down);
    // From here the viewer uses these two sprites instead of the `lookbackbutton` pictures.
    b.sprite_buttons = true;
    b.up_sprite = up;
    b.down_sprite = down;
}

// `$s, n` of the three page queries.
std::string& page_query(Engine& e, std::string_view message, int32_t& n) {
    const int32_t v = read_str_var(e, SJ("構文エラー"), message);
    expect_comma(e);
    n = read_int(e);
    return e.vars.strings[static_cast<size_t>(v)];
}

void cmd_getlog(Engine& e) {
    int32_t n = 0;
    std::string& out = page_query(e, SJ("getlogの引数は文字変数です。"), n);
    const std::string* page = backlog_page(e, n);
    // A page that does not exist reads as an empty string, just like an empty current page.
    out = page ? *page : std::string();
}

void cmd_getlogtext(Engine& e) {
    int32_t n = 0;
    std::string& out = page_query(e, SJ("getlogtextの引数は文字変数です。"), n);
    const std::string* page = backlog_page(e, n);
    std::string text;
    if (page) {
        const std::string& p = *page;
        for (size_t k = 0; k < p.size(); ++k) {
            // Two-byte characters are copied as a pair. A trail byte can itself lie in the lead
            // range; taken for a lead, it would carry a following "\n" into the result. A lone
            // lead byte at the end is copied as it is.
            if (is_lead_byte(static_cast<unsigned char>(p[k])) && k + 1 < p.size()) {
                text += p[k];
                text += p[++k];
            } else if (p[k] != '\n') {
                text += p[k];
            }
        }
    }
    out = std::move(text);
}

void cmd_gettaglog(Engine& e) {
    int32_t n = 0;
    std::string& out = page_query(e, SJ("gettaglogの引数は文字変数です。"), n);
    const std::string* tag = backlog_tag(e, n);
    out = tag ? *tag : std::string();
}

void cmd_checkpage(Engine& e) {
    const int32_t v = read_num_var(e, SJ("構文エラー"), SJ("checkpageの第一引数は数字変数です。"));
    expect_comma(e);
    const int32_t n = read_int(e);
    // Only committed pages count: with 3 of them, n = 3 gives 1 and n = 4 gives 0, while zero or a
    // negative n always gives 1. The signed cast keeps a negative n from comparing as a huge
    // unsigned number.
    e.vars.numbers[static_cast<size_t>(v)] = static_cast<int64_t>(e.backlog.pages.size()) >= n ? 1 : 0;
    apply_limits(e);
}

// The definition-phase rows write BacklogSetup, and the game-phase rows read or change
// BacklogGame.
const CommandRow rows[] = {
    {"maxkaisoupage", Phase::Definition, cmd_maxkaisoupage},
    {"lookbacksp", Phase::Definition, cmd_lookbacksp},
    {"lookbackbutton", Phase::Definition, cmd_lookbackbutton},
    {"lookbackcolor", Phase::Definition, cmd_lookbackcolor},
    {"lookbackvoice", Phase::Definition, cmd_lookbackvoice},
    {"lookbackon", Phase::Game, cmd_lookbackon},
    {"lookbackoff", Phase::Game, cmd_lookbackoff},
    {"getlog", Phase::Game, cmd_getlog},
    {"gettaglog", Phase::Game, cmd_gettaglog},
    {"getlogtext", Phase::Game, cmd_getlogtext},
    {"lookbackflush", Phase::Game, cmd_lookbackflush},
    {"checkpage", Phase::Game, cmd_checkpage},
};

} // namespace

std::span<const CommandRow> backlog_commands() {
    return rows;
}

} // namespace velmor
