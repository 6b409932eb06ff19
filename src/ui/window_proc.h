// The window procedure: turns platform events into engine state.
#pragma once

#include "platform/platform.h"

namespace velmor {

struct Engine;

inline constexpr int menu_command_quit = 40001;
inline constexpr uint32_t window_timer_period_ms = 30;

void window_procedure(Engine& engine, const Event& ev);
// The close sequence: asks "終了しますか？" unless `confirmed`, then marks the engine closing.
void request_close(Engine& engine, bool confirmed);

} // namespace velmor
