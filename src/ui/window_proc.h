// The window procedure: turns platform events into engine state and carries out menu commands.
#pragma once

#include "platform/platform.h"

#include <cstdint>

namespace velmor {

struct Engine;

inline constexpr uint32_t window_timer_period_ms = 30;
// In full screen the menu bar comes down while the pointer is above this line.
inline constexpr int menu_reveal_height = 20;

void window_procedure(Engine& engine, const Event& ev);
// One tick of the window timer: the sound housekeeping and the debug window.
void window_timer(Engine& engine);
// The window timer's tick has work: an idle wait is woken for it (else it waits for the next
// thing due, and the tick comes with it).
bool window_timer_wanted(Engine& engine);
// A menu command, chosen by the player, posted by the engine or sent by a script command.
void run_menu_command(Engine& engine, int command);
// The close sequence: asks the close question unless `confirmed`; on yes the engine closes.
void request_close(Engine& engine, bool confirmed);

} // namespace velmor
