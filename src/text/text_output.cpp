// The text pipeline's entry points. Text is not drawn yet: a text line stops the engine with a
// report naming it, so a script never runs on as if it had been shown.
#include "text/text_output.h"

#include "core/cp932.h"
#include "core/engine.h"
#include "core/error_report.h"

namespace velmor {

void show_text_line(Engine& engine, std::string_view line) {
    report_error(engine, SJ("未実装"), "text output is not built yet: " + std::string(line));
}

void reset_text_page(Engine& engine) {
    engine.text.column = 0;
    engine.text.line = 0;
    engine.text.lines_used = 0;
    engine.script_state.current_tag.clear();
}

void new_text_line(Engine& engine) {
    engine.text.column = 0;
    ++engine.text.line;
}

} // namespace velmor
