// The debug window, step execution and the debug variable setter.
#include "ui/debug_window.h"

#include "core/cp932.h"
#include "core/engine.h"
#include "core/error_report.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace velmor {
namespace {

// Reads a number as atoi does (leading blanks, a sign, digits, anything after ignored), but a
// value past the 32-bit range saturates instead of being undefined.
long long leading_number(const std::string& text) {
    return std::strtoll(text.c_str(), nullptr, 10);
}

} // namespace

void open_debug_window(Engine& engine) {
    if (engine.debug.window_open) return;
    engine.platform.open_debug_window();
    engine.debug.window_open = true;
    engine.debug.step_execution = false;
    sync_debug_window(engine);
}

void sync_debug_window(Engine& engine) {
    if (engine.debug.window_open) engine.platform.set_debug_text(cp932_to_utf8(engine.debug.text));
}

void step_execution(Engine& engine) {
    if (!engine.debug.window_open || !engine.debug.step_execution) return;
    sync_debug_window(engine);
    engine.platform.message_box(cp932_to_utf8(SJ("ステップ実行")), cp932_to_utf8(SJ("ステップ実行中")),
                                MessageBoxButtons::Ok, MessageBoxIcon::None);
}

void debug_variable_setter(Engine& engine) {
    const std::string title = cp932_to_utf8(SJ("文字列入力"));
    auto number = engine.platform.input_dialog(title, "", "");
    // A cancelled dialog sets nothing.
    if (!number) return;
    long long index = leading_number(*number);
    if (index < 0 || index >= variable_count)
        report_error(engine, SJ("エラー"), SJ("変数番号が範囲外をさしています。"));
    auto value = engine.platform.input_dialog(title, "", "");
    if (!value) return;
    long long v = std::clamp<long long>(leading_number(*value), INT32_MIN, INT32_MAX);
    engine.vars.numbers[static_cast<size_t>(index)] = static_cast<int32_t>(v);
}

} // namespace velmor
