// The three message pumps: the only places where window messages reach the engine.
#pragma once

namespace velmor {

struct Engine;

// Sleeps 2 ms, then handles one waiting message. True when a message was handled.
bool pump_a(Engine& engine);
// Handles one waiting message, or sleeps 5 ms when none is waiting.
bool pump_b(Engine& engine);
// Handles one waiting message; never sleeps (inside effects and other tight loops).
bool pump_c(Engine& engine);

} // namespace velmor
