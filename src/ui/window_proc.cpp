// The window procedure: closing, the window timer and menu commands.
#include "ui/window_proc.h"

#include "core/cp932.h"
#include "core/engine.h"
#include "core/subsystems.h"
#include "text/input_state.h"

namespace velmor {

void request_close(Engine& engine, bool confirmed) {
    if (engine.core.closing) return;
    engine.platform.set_timer(0);
    if (!confirmed) {
        auto answer = engine.platform.message_box(cp932_to_utf8(SJ("終了確認")), cp932_to_utf8(SJ("終了しますか？")),
                                                  MessageBoxButtons::YesNo, MessageBoxIcon::Question);
        if (answer != MessageBoxResult::Yes) {
            engine.platform.set_timer(window_timer_period_ms);
            return;
        }
    }
    for (const auto& s : subsystem_hooks())
        if (s.finalize) s.finalize(engine);
    engine.core.closing = true;
}

void window_procedure(Engine& engine, const Event& ev) {
    record_input(engine.input, ev);
    switch (ev.type) {
    case EventType::Close:
        request_close(engine, ev.confirmed);
        break;
    case EventType::Timer:
        for (const auto& s : subsystem_hooks())
            if (s.window_timer) s.window_timer(engine);
        break;
    case EventType::MenuCommand:
        if (ev.command == menu_command_quit) request_close(engine, false);
        break;
    default:
        break;
    }
}

} // namespace velmor
