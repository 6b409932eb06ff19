// A headless engine with its main window, and events to feed its window procedure.
#pragma once

#include "core/pump.h"
#include "support/test_support.h"
#include "ui/main_window.h"
#include "ui/window_proc.h"

#include <gtest/gtest.h>

namespace velmor::test {

struct WindowRig {
    explicit WindowRig(const std::string& input = "") : fx(dir.path(), input), engine(*fx.engine) {
        create_main_window(engine);
    }

    void feed(const Event& ev) { window_procedure(engine, ev); }
    // Handles what the engine posted to itself.
    void drain() {
        // The empty body is deliberate: each pass handles what is pending, including events posted
        // by the pass before, until `pump_once` returns false. A handler that reposts without end
        // would hang here.
        while (pump_once(engine)) {
        }
    }
    // `feed` runs the window procedure directly, so a test sees its effects at once; the drain
    // then finishes whatever the command posted.
    void command(int id) {
        feed(menu(id));
        drain();
    }

    static Event mouse(EventType type, MouseButton button, int x, int y) {
        Event ev;
        ev.type = type;
        ev.button = button;
        ev.x = x;
        ev.y = y;
        return ev;
    }
    static Event move(int x, int y) { return mouse(EventType::MouseMove, MouseButton::Left, x, y); }
    static Event typed(uint32_t ch) {
        Event ev;
        ev.type = EventType::Char;
        ev.ch = ch;
        return ev;
    }
    static Event key(EventType type, Key k) {
        Event ev;
        ev.type = type;
        ev.key = k;
        return ev;
    }
    static Event menu(int id) {
        Event ev;
        ev.type = EventType::MenuCommand;
        ev.command = id;
        return ev;
    }
    static Event simple(EventType type) {
        Event ev;
        ev.type = type;
        return ev;
    }

    // Declaration order matters: `fx` is built from `dir.path()` and `engine` refers into `fx`.
    // Destruction runs in reverse, so the directory outlives the engine.
    TempDir dir;
    EngineFixture fx;
    Engine& engine;
};

// GoogleTest builds a new fixture for each test, here with the default empty input; a test that
// needs scripted input can construct a `WindowRig` itself.
struct WindowFixture : ::testing::Test, WindowRig {};

} // namespace velmor::test
