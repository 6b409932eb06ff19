// Command and layer plug-ins: the layer table, `exec_dll`, `setlayer`, `layermessage`, and the
// layers' places in the refresh, the animation tick, `game` and every way out.
#pragma once

#include "ext/plugin_types.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmor {

struct Engine;

inline constexpr int32_t layer_plugin_count = 32;

struct LayerPlugin {
    int32_t timer_interval = 0; // ms between Timer calls; 0 = never
    uint32_t last_timer = 0;
    VlmrInitializeFunction* initialize = nullptr;
    VlmrFinalizeFunction* finalize = nullptr;
    VlmrTimerFunction* timer = nullptr;
    VlmrDrawFunction* draw = nullptr;
    VlmrMessageFunction* message = nullptr;
    std::string parameter; // handed to Initialize; stays put until the layer is set again
};

struct PluginState {
    std::array<LayerPlugin, layer_plugin_count> layers{};
    char result_string[256] = {}; // what a plug-in writes for `getret`, copied out after the call
};

// The layer a sprite tag "*N" shows: N, when the tag is one and N lies in 0..31.
std::optional<int32_t> layer_of_tag(std::string_view tag);
bool is_layer_tag(std::string_view tag);

// The refresh: layer N's Draw over `area` of the composition (clipped to the screen).
void draw_layer_plugin(Engine& engine, Surface& target, int32_t layer, const Rect& area);
// The animation tick: the Timer of every layer a visible sprite shows; true when one changed.
bool layer_plugins_tick(Engine& engine, uint32_t now);
int32_t layer_plugins_tick_due_in(Engine& engine, uint32_t now);
// `game`: every layer's Initialize.
void initialize_layer_plugins(Engine& engine);
// Every way out: every layer's Finalize.
void finalize_layer_plugins(Engine& engine);

// Makes `engine` the one the exported functions act on.
void attach_plugin_exports(Engine& engine);
// Where exports log what they refuse (bad numbers, unknown handles), as plug-ins get no errors.
void plugin_debug_log(Engine& engine, std::string_view text);

} // namespace velmor
