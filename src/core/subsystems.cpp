// The order in which subsystems set their defaults, reset, and shut down.
#include "core/subsystems.h"

#include "archive/resource_lookup.h"
#include "core/engine.h"
#include "graphics/surface.h"
#include "save/persistence.h"

namespace velmor {
namespace {

void graphics_game_reset(Engine& engine) { clear_screen(engine); }

const SubsystemHooks hooks[] = {
    // Archives open first: the resets below already load images from them.
    {.name = "archives", .game_reset = build_archive_indexes},
    {.name = "graphics", .load_defaults = graphics_load_defaults, .game_reset = graphics_game_reset},
    {.name = "persistence", .load_defaults = persistence_load_defaults, .shutdown = write_persistent_files},
};

} // namespace

std::span<const SubsystemHooks> subsystem_hooks() { return hooks; }

} // namespace velmor
