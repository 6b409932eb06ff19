// The Lua bridge, engine side: binding, the calls into Lua, Lua source files and the animation timer.
#include "ext/lua_bridge.h"

#include "archive/resource_lookup.h"
#include "core/atomic_file.h"
#include "core/cp932.h"
#include "core/engine.h"
#include "core/error_report.h"
#include "ext/c_boundary.h"
#include "ext/plugins.h"
#include "script/command_table.h"
#include "script/readers.h"

#include <cstdio>
#include <vector>

namespace velmor {
namespace {

// Engine → Lua → engine → Lua ... nests this deep at most: a callback that calls itself through
// the engine (a ":savepoint" that takes a save point) stops here, not at the end of the C stack.
constexpr int max_lua_nesting = 64;
// A Lua source file larger than this is no script.
constexpr size_t max_lua_source_bytes = 64u << 20;

// Takes the cast's type from the slot itself, so a name is paired with its signature by the field
// it is bound to. A name the library lacks leaves the slot null; bind_lua_bridge decides
// afterwards which nulls it can live with.
template <typename F> void bind(const SharedLibrary& lib, F*& slot, const char* name) {
    slot = reinterpret_cast<F*>(lib.symbol(name));
}

// One call into Lua: the nesting bound, and afterwards the failure an engine function kept.
class LuaCall {
public:
    // The test comes before the count goes up: report_error does not return, and the destructor of
    // an object whose constructor failed does not run, so counting first would leave the count one
    // too high. With 63 calls running the next is let in as the 64th; with 64 it is refused.
    explicit LuaCall(Engine& e) : e_(e) {
        if (e_.lua.nesting >= max_lua_nesting)
            report_error(e_, SJ("エラー"), SJ("Luaの呼び出しが深すぎます。"));
        ++e_.lua.nesting;
    }
    // Runs on an exception too, so the count stays right when finish() raises a kept failure.
    ~LuaCall() { --e_.lua.nesting; }
    LuaCall(const LuaCall&) = delete;
    LuaCall& operator=(const LuaCall&) = delete;
    // An engine error raised inside Lua (a script error, a restart) goes on from here.
    void finish(bool /*ok*/) { raise_boundary_failure(e_); }

private:
    Engine& e_;
};

// The Lua message with its traceback goes to the debug log and to stderr for the author.
void log_lua_error(Engine& e) {
    const LuaEntryPoints& vlu = e.lua.vlu;
    // The entry point is optional, and it may give null or an empty text; all three cases end in
    // the fixed message below.
    const char* text = vlu.last_error ? vlu.last_error() : nullptr;
    const std::string message = text && *text ? text : "(the Lua bridge gave no message)";
    debug_trace(e, "lua: " + message);
    std::fprintf(stderr, "velmor: lua: %s\n", cp932_to_utf8(message).c_str());
    std::fflush(stderr);
}

// Called after LuaCall::finish, so an engine error kept during the call has already gone on by
// itself and what is left here is Lua's own failure. The log comes first because report_error does
// not return.
[[noreturn]] void lua_failed(Engine& e, std::string_view failure_message) {
    log_lua_error(e);
    report_error(e, SJ("エラー"), failure_message);
}

// The Lua function an event or command key names, or null.
const std::string* lua_function_of(const Engine& e, std::string_view key) {
    // Names registered by the script count as none without the bridge, so a caller that gets a
    // non-null result may use the entry points. The result points into lua_commands and holds as
    // long as that entry stays.
    if (!lua_bridge_loaded(e)) return nullptr;
    const auto& map = e.script_state.lua_commands;
    auto it = map.find(key);
    return it == map.end() ? nullptr : &it->second;
}

// Looks for a loose file, then in the VLA archives, then in the VL2 ones, and the first hit
// decides: if it cannot be read the answer is false, without a try at the next place.
bool read_lua_source(Engine& e, std::string_view name, std::vector<uint8_t>& out) {
    std::string loose;
    if (auto path = e.game_files.find_file(std::string(name))) {
        std::error_code ec;
        const auto size = std::filesystem::file_size(*path, ec);
        // The size is tested before the read, so an oversized file is not brought into memory;
        // exactly 67108864 bytes still pass.
        if (ec || size > max_lua_source_bytes || !read_whole_file(*path, loose)) return false;
        out.assign(loose.begin(), loose.end());
        return true;
    }
    if (e.archives.archive_mode)
        if (auto hit = find_in_vla(e, name)) return read_vla_entry(e, *hit, out);
    if (e.archives.vl2_mode)
        if (auto hit = find_in_vl2(e, name)) return read_vl2_entry(e, *hit, out);
    return false;
}

// Calls the Lua function `f` with no arguments and drops what it returns; false when it failed.
bool call_without_arguments(Engine& e, const std::string& f) {
    const LuaEntryPoints& v = e.lua.vlu;
    VluState* s = v.get_l();
    LuaCall call(e);
    // The height is kept so that whatever the call leaves on the stack, results or an error
    // message, can be dropped afterwards without touching the values of an outer call.
    const int32_t height = v.gettop(s);
    const bool ok = v.call(f.c_str(), 0) != 0;
    // Has to come before finish(), which may throw and would then leave the stack higher than it
    // was found.
    v.settop(s, height);
    call.finish(ok);
    return ok;
}

} // namespace

std::optional<std::filesystem::path> lua_bridge_library() {
    std::error_code ec;
    // The link leads to the real executable, so a start through a symbolic link still searches
    // beside the real file. For /opt/x/bin/velmor the candidates are
    // /opt/x/bin/plugins/lua-bridge.so and then /opt/x/bin/../lib/velmor/lua-bridge.so.
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return std::nullopt;
    const auto dir = exe.parent_path();
    for (const auto& p : {dir / "plugins" / "lua-bridge.so", dir / ".." / "lib" / "velmor" / "lua-bridge.so"})
        if (std::filesystem::is_regular_file(p, ec)) return p;
    return std::nullopt;
}

// One pointer stands for the whole table. That holds because bind_lua_bridge empties the complete
// table when it gives up, and does not leave part of it bound.
bool lua_bridge_loaded(const Engine& engine) {
    return engine.lua.vlu.initialize != nullptr;
}

void bind_lua_bridge(Engine& e) {
    if (!e.game_files.file_exists(lua_bridge_marker)) return;
    const auto path = lua_bridge_library();
    if (!path) {
        std::fprintf(stderr, "velmor: the game wants Lua (%s), but lua-bridge.so is not installed\n",
                     lua_bridge_marker);
        return;
    }
    LuaBridgeState& b = e.lua;
    // The handle is kept in the engine's state because the entry points are addresses inside this
    // library: closing it would leave them dangling.
    b.library = SharedLibrary(*path);
    if (!b.library.loaded()) {
        std::fprintf(stderr, "velmor: %s does not load\n", path->c_str());
        return;
    }
    LuaEntryPoints& v = b.vlu;
    const SharedLibrary& lib = b.library;
    bind(lib, v.initialize, "Initialize");
    bind(lib, v.get_l, "VLU_GetL");
    bind(lib, v.finalize, "Finalize");
    bind(lib, v.call, "VLU_call");
    bind(lib, v.error, "VLU_error");
    bind(lib, v.settop, "VLU_settop");
    bind(lib, v.gettop, "VLU_gettop");
    bind(lib, v.isnumber, "VLU_isnumber");
    bind(lib, v.istable, "VLU_istable");
    bind(lib, v.isstring, "VLU_isstring");
    bind(lib, v.isboolean, "VLU_isboolean");
    bind(lib, v.isnil, "VLU_isnil");
    bind(lib, v.tonumber, "VLU_tonumber");
    bind(lib, v.tointeger, "VLU_tointeger");
    bind(lib, v.tostring, "VLU_tostring");
    bind(lib, v.toboolean, "VLU_toboolean");
    bind(lib, v.pushnumber, "VLU_pushnumber");
    bind(lib, v.pushinteger, "VLU_pushinteger");
    bind(lib, v.pushstring, "VLU_pushstring");
    bind(lib, v.pushboolean, "VLU_pushboolean");
    bind(lib, v.gettable, "VLU_gettable");
    bind(lib, v.pop, "VLU_pop");
    bind(lib, v.dostring, "VLU_dostring");
    bind(lib, v.register_function, "VLU_register");
    bind(lib, v.getglobal, "VLU_getglobal");
    bind(lib, v.paramcall, "VLU_paramcall");
    bind(lib, v.allow_programs, "VLU_allowprograms");
    bind(lib, v.last_error, "VLU_lasterror");
    bind(lib, v.dofiletext, "VLU_dofiletext");
    // The engine's own library has every one; a half library is treated as none.
    if (!v.initialize || !v.get_l || !v.call || !v.settop || !v.gettop || !v.isnumber || !v.isstring ||
        !v.isboolean || !v.tonumber || !v.tointeger || !v.tostring || !v.toboolean || !v.pushinteger ||
        !v.pushstring || !v.pushboolean || !v.dostring || !v.register_function || !v.getglobal ||
        !v.paramcall) {
        std::fprintf(stderr, "velmor: %s lacks entry points of the Lua bridge\n", path->c_str());
        // Emptying the table is what switches the bridge off for lua_bridge_loaded; the library
        // itself stays open.
        v = LuaEntryPoints{};
        return;
    }
    // A game's Lua starts programs and loads native code only when the player allowed programs.
    if (v.allow_programs) v.allow_programs(e.data.programs.allowed_by_option ? 1 : 0);
    v.initialize();
    if (!v.get_l()) {
        std::fprintf(stderr, "velmor: the Lua bridge could not make its Lua state\n");
        v = LuaEntryPoints{};
        return;
    }
    // Needs the bound table and the Lua state made above, as it registers through the library.
    register_lua_functions(e);
    // Several functions act through the plug-in exports.
    attach_plugin_exports(e);
    b.animation_mode = false;
    b.animation_interval = default_lua_animation_interval;
    b.last_animation = 0;
    // Set last, so the script state reports Lua only when the steps before have succeeded.
    e.script_state.lua_loaded = true;
}

// The two mouse flags are cleared with or without the bridge. After that the bridge runs its
// one-time script and the reset event, in this order, so a ":reset" handler can rely on what
// system.lua defined.
void lua_start_sequence(Engine& e) {
    e.input.mouse_event = e.input.right_press = 0;
    if (!lua_bridge_loaded(e)) return;
    if (!e.lua.system_script_run) {
        // Set before the run: if a script restart is raised out of system.lua, the next start
        // sequence goes straight to ":reset".
        e.lua.system_script_run = true;
        run_lua_file(e, "system.lua");
    }
    call_lua_event(e, ":reset", SJ("resetのコールバック関数中でエラーが発生しました。"));
}

void finalize_lua_bridge(Engine& e) {
    if (!lua_bridge_loaded(e) || e.lua.finalized) return;
    // Set before ":end" is called, so a second call does nothing even when the handler raised an
    // error.
    e.lua.finalized = true;
    call_lua_event(e, ":end", SJ("終了時のコールバック関数がエラーを返しています。"));
    if (e.lua.vlu.finalize) e.lua.vlu.finalize();
}

bool lua_event_registered(const Engine& engine, std::string_view event) {
    return lua_function_of(engine, event) != nullptr;
}

void call_lua_event(Engine& e, std::string_view event, std::string_view failure_message) {
    const std::string* f = lua_function_of(e, event);
    if (!f) return;
    const bool ok = call_without_arguments(e, *f);
    if (!ok) lua_failed(e, failure_message);
}

namespace {

// Shared by the two forms with an argument. An event nobody registered is passed over silently, as
// in the form without one.
template <typename Push>
void call_with_argument(Engine& e, std::string_view event, std::string_view failure_message, Push push) {
    const std::string* f = lua_function_of(e, event);
    if (!f) return;
    const LuaEntryPoints& v = e.lua.vlu;
    VluState* s = v.get_l();
    LuaCall call(e);
    const int32_t height = v.gettop(s);
    // Lua's calling order: the function goes on the stack first, its argument above it, and
    // paramcall then takes one argument and asks for no result.
    v.getglobal(s, f->c_str());
    push(v, s);
    const bool ok = v.paramcall(1, 0) != 0;
    v.settop(s, height);
    call.finish(ok);
    if (!ok) lua_failed(e, failure_message);
}

} // namespace

void call_lua_event(Engine& e, std::string_view event, std::string_view argument,
                    std::string_view failure_message) {
    const std::string text(argument); // NUL-terminated for the library
    call_with_argument(e, event, failure_message,
                       [&](const LuaEntryPoints& v, VluState* s) { v.pushstring(s, text.c_str()); });
}

void call_lua_event(Engine& e, std::string_view event, int32_t argument, std::string_view failure_message) {
    call_with_argument(e, event, failure_message,
                       [&](const LuaEntryPoints& v, VluState* s) { v.pushinteger(s, argument); });
}

std::optional<bool> call_lua_event_result(Engine& e, std::string_view event,
                                          std::string_view failure_message) {
    const std::string* f = lua_function_of(e, event);
    if (!f) return std::nullopt;
    const LuaEntryPoints& v = e.lua.vlu;
    VluState* s = v.get_l();
    LuaCall call(e);
    const int32_t height = v.gettop(s);
    const bool ok = v.call(f->c_str(), 1) != 0;
    std::optional<bool> result;
    // The single result lies just above the kept height: with 3 values there before, it is in slot
    // 4. It has to be read before settop drops it. A result that is not a boolean stays nullopt,
    // which keeps it apart from a returned false.
    if (ok && v.isboolean(s, height + 1)) result = v.toboolean(s, height + 1) != 0;
    v.settop(s, height);
    call.finish(ok);
    if (!ok) lua_failed(e, failure_message);
    return result;
}

// False means just that the word is no Lua command, so the dispatcher can look further; a command
// that fails does not return. It gets no Lua arguments: the function fetches them from the script
// through the VLPop functions.
bool run_lua_command(Engine& e, std::string_view word) {
    const std::string* f = lua_function_of(e, word);
    if (!f) return false;
    const bool ok = call_without_arguments(e, *f);
    if (!ok) {
        // The process ends without a message box; the author still sees why on stderr.
        log_lua_error(e);
        throw EngineExit{255};
    }
    return true;
}

// Works byte by byte on cp932 text. Inside double quotes the character 0x83 0x5C becomes 0x83 0x5C
// 0x5C; Lua reads the last two bytes as an escaped backslash and so gets the original pair back.
std::string prepare_lua_source(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() * 2 + 1);
    bool in_string = false, after_backslash = false;
    for (size_t i = 0; i < bytes.size(); ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c == '"' && !after_backslash) in_string = !in_string;
        // A quote left open, for instance in a comment, thus affects the rest of its own line and
        // no more.
        if (c == '\n') in_string = false;
        // A second backslash in a row clears the flag: in a string ending with two backslashes and
        // a quote, the quote closes the string. After a single backslash it does not.
        after_backslash = c == '\\' && !after_backslash;
        if (in_string && is_lead_byte(c)) {
            out += static_cast<char>(c);
            // A lead byte at the very end has no partner; it is copied alone and nothing is read
            // past the end.
            if (i + 1 == bytes.size()) break;
            const char t = bytes[++i];
            out += t;
            if (t == '\\') out += t;
        } else if (c != '\r') {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// A source that is not found or cannot be read is passed over without a message; a file that ran
// and failed ends the process. An engine error kept during the run is raised first, by finish().
void run_lua_file(Engine& e, std::string_view name) {
    if (!lua_bridge_loaded(e)) return;
    std::vector<uint8_t> bytes;
    if (!read_lua_source(e, name, bytes)) return;
    const std::string chunk = prepare_lua_source({reinterpret_cast<const char*>(bytes.data()), bytes.size()});
    LuaCall call(e);
    const std::string file(name);
    // The form with a file name is optional in the library; the fallback runs the same prepared
    // text without telling Lua the name.
    const bool ok = (e.lua.vlu.dofiletext ? e.lua.vlu.dofiletext(chunk.c_str(), file.c_str())
                                          : e.lua.vlu.dostring(chunk.c_str())) != 0;
    call.finish(ok);
    if (!ok) {
        log_lua_error(e);
        throw EngineExit{255};
    }
}

bool lua_animation_tick(Engine& e, uint32_t now) {
    LuaBridgeState& b = e.lua;
    if (!b.animation_mode || !lua_bridge_loaded(e)) return false;
    // With the last run at 1000 and an interval of 15, a tick at 1014 does nothing and one at 1015
    // runs.
    if (now < b.last_animation + static_cast<uint32_t>(b.animation_interval)) return false;
    // Stored before the call: a handler that runs a tick itself, through RADadaAnimation, then
    // finds the interval not yet over and does not start itself again, as long as the interval is
    // above 0.
    b.last_animation = now;
    if (!lua_event_registered(e, ":animation"))
        report_error(e, SJ("エラー"), SJ("luacall animationを実行していません。"));
    const auto changed =
        call_lua_event_result(e, ":animation", SJ("Luaアニメーション割り込みでエラーが発生しました。"));
    // A handler that returns nothing, or something other than a boolean, counts as having changed
    // nothing.
    return changed.value_or(false);
}

namespace {

// Unlike the events, this command is an error without the bridge. Its text goes to Lua as the
// script gave it, without the changes of prepare_lua_source.
void cmd_luastr(Engine& e) {
    if (!lua_bridge_loaded(e)) report_error(e, SJ("エラー"), SJ("dedir.dllがありません。"));
    const Word w = read_word(e);
    LuaCall call(e);
    const bool ok = e.lua.vlu.dostring(w.text) != 0;
    call.finish(ok);
    if (!ok) lua_failed(e, SJ("luastrが呼び出したLuaスクリプト内でエラーが発生しました。"));
}

const CommandRow lua_rows[] = {
    {"luastr", Phase::Any, cmd_luastr},
};

} // namespace

std::span<const CommandRow> lua_bridge_commands() {
    return lua_rows;
}

} // namespace velmor
