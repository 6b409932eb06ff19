// Commands of the engine core: the end of the definition block, reload, restart, end, the window
// title and the debugging switches.
#include "build_settings.h"
#include "core/cp932.h"
#include "core/engine.h"
#include "core/error_report.h"
#include "core/lifecycle.h"
#include "core/script_restart.h"
#include "core/subsystems.h"
#include "script/command_table.h"
#include "script/readers.h"
#include "ui/main_window.h"

namespace velmor {
namespace {

void cmd_game(Engine& engine) {
    menus_at_game(engine);
    engine.core.definition_ended = true;
    initialize_layer_plugins(engine);
}

// Both leave the interpreter at once, from whatever subroutine they stand in.
void cmd_definereset(Engine&) {
    throw ScriptRestart{RestartKind::Reload};
}

void cmd_reset(Engine&) {
    throw ScriptRestart{RestartKind::Start};
}

void cmd_end(Engine& engine) {
    end_engine(engine);
}

void cmd_caption(Engine& engine) {
    std::string title;
    read_str(engine, title);
    engine.platform.set_title(cp932_to_utf8(title));
}

void cmd_debuglog(Engine& engine) {
    engine.debug.log_flag = read_int(engine);
}

void cmd_chkdbg(Engine& engine) {
    int32_t n = read_num_var(engine, SJ("構文エラー"), SJ("chkdbgの第一引数は数字変数です。"));
    engine.vars.numbers[static_cast<size_t>(n)] = engine.game_files.file_exists(build::chkdbg_marker) ? 1 : 0;
}

const CommandRow rows[] = {
    {"game", Phase::Definition, cmd_game},     {"definereset", Phase::Any, cmd_definereset},
    {"reset", Phase::Game, cmd_reset},         {"end", Phase::Any, cmd_end},
    {"caption", Phase::Any, cmd_caption},      {"debuglog", Phase::Any, cmd_debuglog},
    {"chkdbg", Phase::Definition, cmd_chkdbg},
};

} // namespace

std::span<const CommandRow> core_commands() {
    return rows;
}

} // namespace velmor
