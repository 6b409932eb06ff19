// The message pumps: the only places where window messages reach the engine.
#pragma once

#include <cstdint>

namespace velmor {

struct Engine;

// The pumps that sleep first do a piece of the subsystems' idle work (run_idle_work) in its place.

// Sleeps 2 ms, then handles one waiting message. True when a message was handled.
bool pump_after_pause(Engine& engine);
// Handles one waiting message, or sleeps 5 ms when none is waiting.
bool pump_or_idle(Engine& engine);
// Handles one waiting message; never sleeps (inside effects and other tight loops).
bool pump_once(Engine& engine);
// Handles one waiting message; when none is waiting, sleeps until one comes or the engine clock
// reaches `until`, at least `step_ms` (the pace of the calling wait, which must check everything
// it waits for again after the call). True when a message was handled.
bool pump_or_sleep_until(Engine& engine, uint32_t until, uint32_t step_ms);

// How many statements the interpreter runs back to back before it polls for a close.
inline constexpr uint32_t busy_poll_statements = 4096;
// A script that never waits reaches no pump: the interpreter calls this every few thousand
// statements. Only a close (the window's close button, a termination signal) is handled; every
// other message stays queued for the next wait, and the engine clock does not move.
void poll_close_while_busy(Engine& engine);

} // namespace velmor
