// The script commands of movies and of the AVI recording of the screen.
#include "core/cp932.h"
#include "core/engine.h"
#include "core/error_report.h"
#include "graphics/composition.h"
#include "script/command_table.h"
#include "script/readers.h"
#include "sound/movie.h"

namespace velmor {
namespace {

// `s, click`: the file and whether a click ends the movie.
MovieOptions read_file_and_click(Engine& e, std::string& name, MovieKind kind) {
    name = read_str(e);
    expect_comma(e);
    MovieOptions o;
    o.kind = kind;
    // Any value but 0 lets a click end the movie, so 1, 2 and -1 all mean yes.
    o.click = read_int(e) != 0;
    return o;
}

void cmd_avi(Engine& e) {
    std::string name;
    MovieOptions o = read_file_and_click(e, name, MovieKind::Avi);
    // The AVI device's fixed places: 640 x 480 on a screen 640 wide, else 800 x 600 (clipped).
    o.whole_screen = false;
    const bool vga = e.graphics.display.width == 640;
    // x and y keep their default 0. A screen narrower than the picture crops it rather than
    // shrinking it: at 320 x 240 the movie is still scaled to 800 x 600 and only its top-left 320
    // x 240 is drawn.
    o.width = vga ? 640 : 800;
    o.height = vga ? 480 : 600;
    play_movie(e, name, o);
}

void cmd_mpegplay(Engine& e) {
    std::string name;
    MovieOptions o = read_file_and_click(e, name, MovieKind::Graph);
    play_movie(e, name, o);
    // The synchronous wait only looks at the click that ends it and leaves it set. Without this
    // reset the commands that follow would see the same click again.
    e.input.left_clicked = 0;
}

void cmd_mpegplay2(Engine& e) {
    const int32_t var = read_num_var(e, SJ("構文エラー"), SJ("mpegplay2の第一引数は数字変数です。"));
    if (var < 0 || var >= variable_count)
        report_error(e, SJ("エラー"), SJ("変数番号が範囲外をさしています。"));
    expect_comma(e);
    std::string name;
    MovieOptions o = read_file_and_click(e, name, MovieKind::Graph);
    const MovieResult r = play_movie(e, name, o);
    // A movie cut short by a click still counts as played and gives 1; a missing or undecodable
    // file gives 0. The index is within bounds because the range check above leaves through
    // report_error.
    e.vars.numbers[static_cast<size_t>(var)] = r == MovieResult::Played ? 1 : 0;
    e.input.left_clicked = 0;
}

// A keyword of `movie`, written bare or as a string.
std::string read_keyword(Engine& e) {
    // skip_blanks leaves the character it returns unread, so the readers below still find the
    // quote, the `$` or the first letter.
    const char c = skip_blanks(e);
    if (c == '"' || c == '$') return lower_ascii(read_str(e));
    return std::string(read_word(e).view());
}

void cmd_movie(Engine& e) {
    const char c = skip_blanks(e);
    if (c != '"' && c != '$') {
        // A bare word: `stop`, or a string alias naming the file.
        const int32_t at = e.script.cursor;
        const std::string word(read_word(e).view());
        // `stop` is tested before the aliases, so a string alias of that name cannot be used bare
        // here.
        if (word == "stop") {
            stop_movie(e);
            return;
        }
        if (!e.vars.find_string_alias(word))
            report_error(e, SJ("エラー"), SJ("movie命令への指定が間違っています。"));
        // The word was read only to tell `stop` from an alias. Going back to its start lets
        // read_str read it again as a string expression.
        e.script.cursor = at;
    }
    const std::string name = read_str(e);
    MovieOptions o;
    // The options may come in any order and may repeat: a second `position` replaces the first,
    // the others just set their flag again.
    while (skip_blanks(e) == ',') {
        expect_comma(e);
        const std::string word = read_keyword(e);
        if (word == "position") {
            expect_comma(e);
            o.x = read_int(e);
            expect_comma(e);
            o.y = read_int(e);
            expect_comma(e);
            o.width = read_int(e);
            expect_comma(e);
            o.height = read_int(e);
            // Without this the player would ignore the rectangle and fill the whole display.
            o.whole_screen = false;
        } else if (word == "click") {
            o.click = true;
        } else if (word == "loop") {
            o.loop = true;
        } else if (word == "async") {
            o.async = true;
        } else {
            report_error(e, SJ("エラー"), SJ("movie命令に与えるパラメータが間違っています。"));
        }
    }
    play_movie(e, name, o);
    e.input.left_clicked = 0;
}

void cmd_swf(Engine& e) {
    report_error(e, SJ("エラー"), SJ("swf命令には対応していません（Flashプレーヤーがありません）。"));
}

[[noreturn]] void write_failed(Engine& e) {
    report_error(e, SJ("エラー"), SJ("AVIファイルへの書き込みに失敗しました。"));
}

void cmd_aviwriteopen(Engine& e) {
    const std::string name = read_str(e);
    expect_comma(e);
    const int32_t rate = read_int(e);
    expect_comma(e);
    const int32_t length = read_int(e);
    AviWriter& w = e.movie.recorder;
    // There is one recorder, so a recording still running is completed before the next one starts.
    if (w.is_open()) w.close();
    const Surface& d = e.graphics.display;
    if (!w.open(e.game_files.path_for_write(name), d.width, d.height, rate, length))
        report_error(e, SJ("エラー"), SJ("書き込み先AVIファイルを開けませんでした。"));
}

void cmd_aviwrite(Engine& e) {
    const int32_t n = read_int(e);
    AviWriter& w = e.movie.recorder;
    const Surface& d = e.graphics.display;
    // The pixels are handed over as raw bytes. The display must still be 24-bit and hold exactly
    // one recorded frame, whose size was fixed by aviwriteopen.
    if (!w.is_open() || d.bits != 24 || d.pixels.size() != w.frame_bytes()) write_failed(e);
    if (!w.write(n, d.pixels.data())) write_failed(e);
}

void cmd_aviwriteclose(Engine& e) {
    AviWriter& w = e.movie.recorder;
    // Closing with no recording open does nothing. A failure while completing the file is reported
    // like a failed write.
    if (w.is_open() && !w.close()) write_failed(e);
}

const CommandRow rows[] = {
    {"avi", Phase::Game, cmd_avi},
    {"mpegplay", Phase::Game, cmd_mpegplay},
    {"mpegplay2", Phase::Game, cmd_mpegplay2},
    {"movie", Phase::Game, cmd_movie},
    {"swf", Phase::Game, cmd_swf},
    {"aviwriteopen", Phase::Any, cmd_aviwriteopen},
    {"aviwrite", Phase::Any, cmd_aviwrite},
    {"aviwriteclose", Phase::Any, cmd_aviwriteclose},
};

} // namespace

std::span<const CommandRow> movie_commands() {
    return rows;
}

} // namespace velmor
