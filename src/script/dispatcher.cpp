// The dispatcher and the merge of the subsystems' command tables.
#include "script/dispatcher.h"

#include "core/cp932.h"
#include "core/engine.h"
#include "core/error_report.h"
#include "ext/lua_bridge.h"
#include "script/control_flow.h"
#include "sound/voice_shortcut.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace velmor {
namespace {

using Index = std::unordered_map<std::string_view, CommandEntry>;

[[noreturn]] void unknown_command(Engine& engine, std::string_view word) {
    report_error(engine, SJ("構文エラー"), SJ("不正な命令\"") + std::string(word) + SJ("\"です。"));
}

// A word that is in the vocabulary but still has a null handler ends in a report naming its
// feature, so it is told apart from a word nobody knows.
bool run_builtin(Engine& engine, const CommandEntry* entry, std::string_view word) {
    if (!entry) return false;
    if (!entry->handler)
        report_error(engine, SJ("未実装"),
                     "\"" + std::string(word) + "\" is not built yet (" + std::string(entry->feature) + ")");
    entry->handler(engine);
    return true;
}

// The Lua bridge is a separate library; without it there is nothing to register with.
void require_lua_bridge(Engine& engine) {
    if (!engine.script_state.lua_loaded) report_error(engine, SJ("エラー"), SJ("dedir.dllがありません。"));
}

// Maps the script word to a Lua function name: `foo` is stored as `VLCOM_foo`. From then on
// `dispatch` offers words to the Lua layer first, because `lua_commands` is no longer empty.
void cmd_luasub(Engine& engine) {
    require_lua_bridge(engine);
    Word w = read_word(engine);
    std::string word(w.view());
    // `dispatch` strips a leading underscore and skips the Lua layer, so a name starting with one
    // could never be reached.
    if (!word.empty() && word[0] == '_')
        report_error(engine, SJ("エラー"), SJ("luasubサブルーチンの一文字目に_は使えません。"));
    if (!engine.script_state.lua_commands.emplace(word, "VLCOM_" + word).second)
        report_error(engine, SJ("エラー"), SJ("luasubの二重登録です。") + word);
}

// Event callbacks share `lua_commands` with the luasub words. The colon in front of the key keeps
// them apart: `text0` is stored as `:text0` with the function `VLCALL_text0`, and a luasub named
// `text0` can exist beside it.
void cmd_luacall(Engine& engine) {
    require_lua_bridge(engine);
    std::string word(read_word(engine).view());
    static const char* const events[] = {"tag",        "text0",     "text", "animation", "close", "end",
                                         "transition", "savepoint", "save", "load",      "reset"};
    if (std::find(std::begin(events), std::end(events), word) == std::end(events))
        report_error(engine, SJ("エラー"), SJ("定義されていないコールバック関数を登録しようとしました。"));
    ScriptState& st = engine.script_state;
    if (word == "tag") st.tag_mode = true;
    // The `rfind` at position 0 is a prefix test, so both `text` and `text0` turn this mode on;
    // `tag` sets both modes.
    if (word == "tag" || word.rfind("text", 0) == 0) st.lua_text_mode = true;
    std::string key = ":" + word;
    if (!st.lua_commands.emplace(key, "VLCALL_" + word).second)
        report_error(engine, SJ("エラー"), SJ("luacallの二重登録です。") + key);
}

const CommandRow dispatcher_rows[] = {
    {"luasub", Phase::Definition, cmd_luasub},
    {"luacall", Phase::Definition, cmd_luacall},
};

#define VELMOR_LIST_COMMAND_TABLE(name) name,
// Holds the table functions, not their rows; they are called only while `build_index` runs.
constexpr std::span<const CommandRow> (*const all_tables[])() = {
    VELMOR_COMMAND_TABLES(VELMOR_LIST_COMMAND_TABLE)};
#undef VELMOR_LIST_COMMAND_TABLE

// Works in two passes: the vocabulary first enters each word with a null handler, then the rows
// fill the handlers in. A word without a row stays null, which `run_builtin` reports when a script
// uses it.
Index build_index() {
    Index index;
    for (const auto& w : command_words())
        if (!index.emplace(w.word, CommandEntry{w.phase, nullptr, w.feature}).second)
            throw std::logic_error(std::string("command word listed twice: ") + w.word);
    std::vector<std::span<const CommandRow>> tables;
    for (auto table : all_tables) tables.push_back(table());
    tables.push_back(dispatcher_rows);
    for (const auto& table : tables) {
        for (const auto& row : table) {
            auto it = index.find(row.word);
            if (it == index.end())
                throw std::logic_error(std::string("handler for an unknown word: ") + row.word);
            if (it->second.phase != row.phase)
                throw std::logic_error(std::string("handler in the wrong phase: ") + row.word);
            if (it->second.handler) throw std::logic_error(std::string("two handlers for: ") + row.word);
            it->second.handler = row.handler;
        }
    }
    return index;
}

} // namespace

// Built on the first call and shared afterwards. The keys are views, so the vocabulary's text must
// outlive the index.
const Index& command_index() {
    static const Index index = build_index();
    return index;
}

void dispatch(Engine& engine, std::string_view word, bool definition_mode) {
    if (engine.debug.window_open) debug_command_line(engine, word);

    ScriptState& st = engine.script_state;
    // `_mov` goes straight to the built-in `mov`, even when the script has put its own command
    // under that name.
    bool bypass = !word.empty() && word[0] == '_';
    if (bypass) {
        word.remove_prefix(1);
    } else if (!st.lua_commands.empty() && run_lua_command(engine, word)) {
        return;
    } else if (!st.user_commands.empty() && st.user_commands.count(std::string(word))) {
        // The cursor stands right after the word, where `getparam` reads the arguments.
        push_return(engine, engine.script.cursor, SJ("defsub文のせいでスタックが溢れました。"));
        // The jump moves the cursor, so the return position has to be pushed before it.
        jump_to_label(engine, word);
        return;
    }

    const Index& index = command_index();
    auto it = index.find(word);
    const CommandEntry* entry = it == index.end() ? nullptr : &it->second;
    if (entry && entry->phase == Phase::Any) {
        run_builtin(engine, entry, word);
        return;
    }
    Phase wanted = definition_mode ? Phase::Definition : Phase::Game;
    if (entry && entry->phase == wanted) {
        run_builtin(engine, entry, word);
        return;
    }
    // Tried only after the built-in lookup, so a game command starting with `v` wins over the
    // shortcut. `v12` passes `12` on, and `dv5` passes `5`.
    if (!definition_mode) {
        if (!word.empty() && word[0] == 'v') {
            play_voice_shortcut(engine, VoiceShortcut::Wave, word.substr(1));
            return;
        }
        if (word.substr(0, 2) == "dv") {
            play_voice_shortcut(engine, VoiceShortcut::EffectChannel, word.substr(2));
            return;
        }
        if (word.substr(0, 2) == "mv") {
            play_voice_shortcut(engine, VoiceShortcut::Music, word.substr(2));
            return;
        }
    }
    // A built-in used in the wrong phase can end here too, reported like a word that does not
    // exist.
    unknown_command(engine, word);
}

} // namespace velmor
