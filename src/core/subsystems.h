// The subsystems' entry points for the engine's life cycle, called in the order of the table.
#pragma once

#include "graphics/layers.h"

#include <cstdint>
#include <span>

namespace velmor {

struct Engine;

struct SubsystemHooks {
    const char* name;
    void (*load_defaults)(Engine&) = nullptr; // first step of every load sequence
    void (*game_reset)(Engine&) = nullptr;    // start sequence: back to a clean game state
    void (*window_timer)(Engine&) = nullptr;  // the 30 ms housekeeping (see window_timer_wanted)
    // The animation tick between the messages of every wait, at engine time `now`: true when the
    // subsystem changed the picture (it has added the changed area to the dirty rectangle).
    bool (*tick)(Engine&, uint32_t now) = nullptr;
    // Milliseconds from `now` until `tick` could next do anything (0: now; INT32_MAX: nothing is
    // due). Idle waits sleep that long; a tick without it is run at every step of a wait.
    int32_t (*tick_due_in)(Engine&, uint32_t now) = nullptr;
    // Work put off until the engine waits with nothing to handle, run before the wait sleeps (one
    // piece a call); it must not change what the player sees. True when there was something to do.
    bool (*idle)(Engine&) = nullptr;
    void (*error_save)(Engine&) = nullptr; // `errorsave`: keep the game before an error ends it
    void (*finalize)(Engine&) = nullptr;   // the engine stops: plug-ins are told first
    void (*shutdown)(Engine&) = nullptr;   // window destruction: persistent files, devices
};

std::span<const SubsystemHooks> subsystem_hooks();

// Runs the first subsystem's idle work that has any; true when one did.
bool run_idle_work(Engine& engine);

// Registers the subsystems' drawers at their places of the layer order.
void install_layer_drawers(LayerTable& layers);

} // namespace velmor
