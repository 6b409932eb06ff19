// The Error report every script error ends in, and the debug log writer.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace velmor {

struct Engine;
struct PlatformError;

// Raised by report_error; the outer loop shows it and shuts the engine down. All texts are cp932.
struct ScriptError : std::exception {
    std::string title;
    std::string message;
    std::string report; // the message with the position line and excerpt, as the box shows it
    std::string file;   // the script file of the position, empty inside an external call
    int line = 0;
    const char* what() const noexcept override { return "script error"; }
};

// The process ends at once with this status, without the window's shutdown path: a refused
// start, or a script header the engine cannot run with.
struct EngineExit {
    int status;
};

// Builds the report at the Script cursor and throws ScriptError. Title and message are cp932.
[[noreturn]] void report_error(Engine& engine, std::string_view title, std::string_view message);

// A path the game named is absolute or leads out of its game and save folders (name in cp932).
[[noreturn]] void report_refused_path(Engine& engine, std::string_view name);

// The report text for an error at the cursor: message, position line and excerpt.
std::string build_error_report(Engine& engine, std::string_view message);
// The excerpt: two full lines before the cursor's line, each after a '|', and the cursor's line
// up to the cursor after a '>' (fewer at the start of the image).
std::string error_excerpt(const std::string_view image, int32_t cursor);

// The lines stderr shows before the report: "FILE:LINE: title: message" (UTF-8) and, unless the
// locale is Japanese, the message's English gloss indented on the next line.
std::string error_headline(const ScriptError& error, bool with_gloss);

// Shows a caught error (stderr, and a box when there is a window) after the error-save hook.
void show_script_error(Engine& engine, const ScriptError& error);
// A platform service failed while the game ran (no usable font, a lost display): told like a
// script error, as "velmor: message", without a script position.
void show_platform_error(Engine& engine, const PlatformError& error);

// The debug window's text for a new command, also appended to "debuglog.txt" while logging.
void debug_command_line(Engine& engine, std::string_view word);
// One traced line (a variable access) appended to the debug window and the log.
void debug_trace(Engine& engine, std::string_view text);

} // namespace velmor
