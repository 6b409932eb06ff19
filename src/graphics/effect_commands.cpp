// The effect commands: the effect table, speed, skip, cut and blank settings, the window effect
// and the shakes.
#include "core/cp932.h"
#include "core/engine.h"
#include "core/error_report.h"
#include "graphics/effects.h"
#include "script/command_table.h"
#include "script/readers.h"

namespace velmor {
namespace {

// Type [, duration [, image]]: no duration for type 1, an image for the mask types. A plug-in
// effect (99) keeps its "dll/parameter" text in the image when one follows.
EffectSlot read_effect_definition(Engine& e) {
    EffectSlot slot;
    slot.type = read_int(e);
    if (slot.type == 1) return slot;
    expect_comma(e);
    slot.duration = read_int(e);
    if (slot.type == 15 || slot.type == 18 || (slot.type == 99 && skip_blanks(e) == ',')) {
        expect_comma(e);
        read_str(e, slot.image);
    }
    return slot;
}

void cmd_effect(Engine& e) {
    const int32_t n = read_int(e);
    if (n < 2 || n > 255)
        report_error(e, SJ("パラメータエラー"), SJ("effect命令の第一パラメータは2～255です。"));
    expect_comma(e);
    e.graphics.effects[static_cast<size_t>(n)] = read_effect_definition(e);
}

void cmd_windoweffect(Engine& e) {
    e.graphics.effect.window = read_effect_definition(e);
}
void cmd_effectblank(Engine& e) {
    e.graphics.effect.blank = read_int(e);
}
void cmd_effectcut(Engine& e) {
    e.graphics.effect.cut = true;
}
void cmd_seteffectspeed(Engine& e) {
    e.graphics.effect.speed = read_int(e);
}
void cmd_effectskip(Engine& e) {
    e.graphics.effect.click_skip = read_int(e) != 0;
}

void cmd_geteffectspeed(Engine& e) {
    const int32_t v = read_num_var(e, SJ("構文エラー"), SJ("geteffectspeedの第一引数は数字変数です。"));
    e.vars.numbers[static_cast<size_t>(v)] = e.graphics.effect.speed;
    apply_limits(e);
}

// Amplitude, duration.
template <void (*shake)(Engine&, int, int)> void cmd_shake(Engine& e) {
    const int32_t amplitude = read_int(e);
    expect_comma(e);
    shake(e, amplitude, read_int(e));
}

void cmd_flushout(Engine& e) {
    flush_out(e, read_int(e));
}

const CommandRow rows[] = {
    {"effect", Phase::Definition, cmd_effect},
    {"effectblank", Phase::Definition, cmd_effectblank},
    {"effectcut", Phase::Definition, cmd_effectcut},
    {"seteffectspeed", Phase::Any, cmd_seteffectspeed},
    {"geteffectspeed", Phase::Any, cmd_geteffectspeed},
    {"effectskip", Phase::Any, cmd_effectskip},
    {"windoweffect", Phase::Any, cmd_windoweffect},
    {"quake", Phase::Game, cmd_shake<quake>},
    {"quakex", Phase::Game, cmd_shake<quake_x>},
    {"quakey", Phase::Game, cmd_shake<quake_y>},
    {"flushout", Phase::Game, cmd_flushout},
    {"yugami", Phase::Game, cmd_flushout},
};

} // namespace

std::span<const CommandRow> effect_commands() {
    return rows;
}

} // namespace velmor
