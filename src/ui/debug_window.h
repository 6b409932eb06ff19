// The debug window (a text area and the step check box), step execution and the variable setter.
#pragma once

namespace velmor {

struct Engine;

// Opens the window below the main window unless it is open.
void open_debug_window(Engine& engine);
// Hands the debug text to the window when it is open.
void sync_debug_window(Engine& engine);
// After every command: with the window open and "ステップ実行" checked, waits for the
// "ステップ実行中" box to be closed.
void step_execution(Engine& engine);
// The version menu entry while the debug marker is present: asks a variable number and a value.
void debug_variable_setter(Engine& engine);

} // namespace velmor
