// The order in which subsystems set their defaults, reset, and shut down.
#include "core/subsystems.h"

#include "archive/resource_lookup.h"
#include "core/engine.h"
#include "ext/lua_bridge.h"
#include "ext/plugins.h"
#include "graphics/drawing.h"
#include "graphics/sprites.h"
#include "graphics/surface.h"
#include "input/buttons.h"
#include "input/waits.h"
#include "save/persistence.h"
#include "save/save_point.h"
#include "script/data_commands.h"
#include "sound/movie.h"
#include "sound/sound.h"
#include "text/backlog.h"
#include "text/message_window.h"
#include "text/selection.h"
#include "text/text_output.h"
#include "ui/main_window.h"
#include "ui/right_click.h"

namespace velmor {
namespace {

void graphics_game_reset(Engine& engine) {
    clear_screen(engine);
}

const SubsystemHooks hooks[] = {
    // The Lua animation callback is the first step of every animation tick.
    {.name = "lua animation", .tick = lua_animation_tick},
    // What is in progress is undone before anything opens: a CSV file left open is closed.
    {.name = "data",
     .load_defaults = data_load_defaults,
     .game_reset = close_csv_file,
     .shutdown = close_csv_file},
    // Archives open first: the resets below already load images from them.
    {.name = "archives", .game_reset = build_archive_indexes},
    {.name = "graphics", .load_defaults = graphics_load_defaults, .game_reset = graphics_game_reset},
    {.name = "sprites",
     .game_reset = sprites_game_reset,
     .tick = sprites_tick,
     .tick_due_in = sprites_tick_due_in},
    // Layer timers run in the sprites' tick; the layers are the first to hear the engine stops.
    {.name = "plug-ins",
     .tick = layer_plugins_tick,
     .tick_due_in = layer_plugins_tick_due_in,
     .finalize = finalize_layer_plugins},
    // ":end", then the library's Finalize.
    {.name = "lua", .finalize = finalize_lua_bridge},
    {.name = "text", .load_defaults = text_load_defaults, .game_reset = text_game_reset},
    {.name = "selection", .load_defaults = selection_load_defaults, .game_reset = selection_game_reset},
    {.name = "backlog", .load_defaults = backlog_load_defaults, .game_reset = backlog_game_reset},
    {.name = "persistence", .load_defaults = persistence_load_defaults, .shutdown = write_persistent_files},
    {.name = "saves",
     .load_defaults = save_load_defaults,
     .game_reset = save_game_reset,
     .idle = write_one_pending_thumbnail,
     .error_save = save_error_slot,
     .finalize = write_pending_thumbnails,
     .shutdown = write_pending_thumbnails},
    {.name = "waits", .load_defaults = waits_load_defaults, .game_reset = waits_game_reset},
    {.name = "buttons", .load_defaults = buttons_load_defaults, .game_reset = buttons_game_reset},
    {.name = "window", .load_defaults = window_load_defaults},
    {.name = "right-click", .load_defaults = right_click_load_defaults, .game_reset = right_click_game_reset},
    // Before the sound closes: a movie's sound goes with it, a recording is completed.
    {.name = "movies",
     .game_reset = movie_game_reset,
     .tick = movie_tick,
     .tick_due_in = movie_tick_due_in,
     .shutdown = movie_shutdown},
    // The start sequence stops every sound; the device closes with the window.
    {.name = "sound",
     .load_defaults = sound_load_defaults,
     .game_reset = sound_game_reset,
     .window_timer = sound_housekeeping,
     .shutdown = sound_shutdown},
};

} // namespace

std::span<const SubsystemHooks> subsystem_hooks() {
    return hooks;
}

bool run_idle_work(Engine& engine) {
    for (const auto& s : hooks)
        if (s.idle && s.idle(engine)) return true;
    return false;
}

void install_layer_drawers(LayerTable& layers) {
    // The layer plug-ins take their places at their sprites' depth as they are built.
    layer_drawer(layers, Layer::SpritesBehind) = {.draw = draw_sprites_behind};
    layer_drawer(layers, Layer::SpritesFront) = {.draw = draw_sprites_front};
    layer_drawer(layers, Layer::RotatingSprites) = {.draw = draw_rotating_sprites};
    layer_drawer(layers, Layer::Bars) = {.draw = draw_overlays};
    layer_drawer(layers, Layer::MessageWindow) = {.draw = compose_message_window,
                                                  .before_change = message_window_before_display_change};
}

} // namespace velmor
