// The Error report and the debug log.
#include "core/error_report.h"

#include "core/cp932.h"
#include "core/engine.h"
#include "core/lifecycle.h"
#include "core/message_glosses.h"
#include "core/subsystems.h"

#include <cstdio>
#include <fstream>

namespace velmor {
namespace {

// Reports quote at most this much script before the error; longer excerpts lose their start.
constexpr size_t max_excerpt = 2000;
// The debug window holds about this much text; older lines scroll away.
constexpr size_t max_debug_text = 1000;

void append_log(Engine& engine, std::string_view text) {
    std::ofstream log(engine.paths.game_dir / "debuglog.txt", std::ios::binary | std::ios::app);
    if (log) log.write(text.data(), static_cast<std::streamsize>(text.size()));
    if (log) log.close();
    if (!log) {
        engine.debug.log_flag = 0; // the report itself must not try the log again
        report_error(engine, SJ("エラー"), SJ("debuglog.txtに書き込めません。"));
    }
}

void keep_debug_tail(std::string& text) {
    if (text.size() <= max_debug_text) return;
    size_t cut = text.size() - max_debug_text;
    size_t line = text.find("\r\n", cut);
    text.erase(0, line == std::string::npos ? cut : line + 2);
}

} // namespace

std::string error_excerpt(const std::string_view image, int32_t cursor) {
    size_t end = std::min(static_cast<size_t>(std::max(cursor, 0)), image.size());
    // Walk back over three LFs: the one opening the cursor's line and those of the two before it.
    size_t start = 0;
    size_t pos = end;
    size_t current_line_lf = std::string_view::npos;
    for (int found = 0; found < 3;) {
        if (pos == 0) break;
        --pos;
        if (image[pos] == '\n') {
            if (found == 0) current_line_lf = pos;
            if (++found == 3) start = pos;
        }
    }
    if (end - start > max_excerpt) {
        // Cut at a character boundary: walk characters from a known boundary (the start).
        size_t i = start;
        while (i < end - max_excerpt) i += is_lead_byte(static_cast<unsigned char>(image[i])) ? 2 : 1;
        start = std::min(i, end);
    }
    std::string out;
    out.reserve(end - start + 8);
    for (size_t i = start; i < end; ++i) {
        out += image[i];
        if (image[i] == '\n') out += i == current_line_lf ? '>' : '|';
    }
    return out;
}

std::string build_error_report(Engine& engine, std::string_view message) {
    std::string text(message);
    if (engine.debug.in_external_call) {
        text += "\n\n" + SJ("RADada呼び出し:") + engine.debug.external_text;
        return text;
    }
    text += "\n\n" + script_position(engine, engine.script.cursor) + "\n";
    text += error_excerpt(
        std::string_view(engine.script.bytes.data(), static_cast<size_t>(std::max(engine.script.length, 0))),
        engine.script.cursor);
    return text;
}

void report_error(Engine& engine, std::string_view title, std::string_view message) {
    ScriptError error;
    error.title = title;
    error.message = message;
    error.report = build_error_report(engine, message);
    if (!engine.debug.in_external_call) {
        ScriptPlace place = script_place(engine, engine.script.cursor);
        error.file = place.file;
        error.line = place.line;
    }
    throw error;
}

void report_refused_path(Engine& engine, std::string_view name) {
    report_error(engine, SJ("エラー"),
                 SJ("ファイル名\"") + std::string(name) +
                     SJ("\"はゲームのフォルダの外を指すので使えません。"));
}

std::string error_headline(const ScriptError& error, bool with_gloss) {
    std::string line;
    if (!error.file.empty()) line = cp932_to_utf8(error.file) + ":" + std::to_string(error.line) + ": ";
    line += cp932_to_utf8(error.title) + ": " + cp932_to_utf8(error.message) + "\n";
    if (with_gloss) {
        std::string gloss = gloss_of(error.message);
        if (!gloss.empty()) {
            std::string title = gloss_of(error.title);
            line += "  " + (title.empty() ? std::string() : title + ": ") + gloss + "\n";
        }
    }
    return line;
}

void show_script_error(Engine& engine, const ScriptError& error) {
    if (engine.debug.error_save) {
        try {
            for (const auto& s : subsystem_hooks())
                if (s.error_save) s.error_save(engine);
        } catch (const ScriptError&) {
            // The game could not be saved; the original error is what the player must see.
        }
    }
    finalize_engine(engine);
    std::string title = cp932_to_utf8(error.title);
    std::string text = cp932_to_utf8(error.report);
    // The first lines are for editors and for authors who do not read Japanese; the report
    // itself follows unchanged (printed here, or by a platform that prints its boxes).
    std::fputs(error_headline(error, !locale_is_japanese()).c_str(), stderr);
    if (engine.platform.shows_dialogs()) std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
    engine.platform.message_box(title, text, MessageBoxButtons::Ok, MessageBoxIcon::None);
}

void show_platform_error(Engine& engine, const PlatformError& error) {
    finalize_engine(engine);
    if (engine.platform.shows_dialogs()) std::fprintf(stderr, "velmor: %s\n", error.what());
    try {
        engine.platform.message_box("velmor", error.what(), MessageBoxButtons::Ok, MessageBoxIcon::Stop);
    } catch (const PlatformError&) {
        // The display may be what failed; the line on stderr says it all.
    }
}

void debug_command_line(Engine& engine, std::string_view word) {
    ScriptImage& image = engine.script;
    ScriptLocation loc = locate(image, image.cursor);
    std::string text = std::to_string(loc.file) + ".txt line:" + std::to_string(loc.line) + " " +
                       SJ("命令:") + std::string(word) + "\r\n> ";
    int32_t begin = std::min(image.cursor, std::max(image.length, 0));
    while (begin > 0 && image.at(begin - 1) != '\n') --begin;
    int32_t end = begin;
    while (image.at(end) != '\n' && image.at(end) != '\0') ++end;
    text.append(image.data() + begin, static_cast<size_t>(end - begin));
    engine.debug.text = text;
    keep_debug_tail(engine.debug.text);
    if (engine.debug.log_flag != 0) append_log(engine, text + "\r\n");
}

void debug_trace(Engine& engine, std::string_view text) {
    engine.debug.text += "\r\n";
    engine.debug.text += text;
    keep_debug_tail(engine.debug.text);
    if (engine.debug.log_flag != 0) append_log(engine, std::string(text) + "\r\n");
}

} // namespace velmor
