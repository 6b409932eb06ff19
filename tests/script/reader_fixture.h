// A fresh engine with an empty script image, for running readers over argument text.
#pragma once

#include "core/cp932.h"
#include "core/engine.h"
#include "core/error_report.h"
#include "script/command_table.h"
#include "script/readers.h"
#include "script/variable_commands.h"
#include "support/test_support.h"

#include <functional>
#include <optional>
#include <string>

namespace velmor::test {

struct ReaderFixture {
    TempDir dir;
    EngineFixture fixture{dir.path()};
    Engine& engine = *fixture.engine;

    ReaderFixture() { load_script(engine); }

    // Puts UTF-8 argument text into the scratch zone (as cp932) and moves the cursor to it.
    void put(const std::string& utf8) {
        engine.script.cursor = engine.script.put_scratch(utf8_to_cp932(utf8));
    }
    // Bytes as given, without conversion.
    void put_bytes(const std::string& bytes) { engine.script.cursor = engine.script.put_scratch(bytes); }
    // Runs a handler on its argument text (UTF-8).
    void run(void (*handler)(Engine&), const std::string& utf8) {
        put(utf8);
        handler(engine);
    }
    // The text without the LF put_scratch ends it with: the image's NUL follows directly.
    void put_unterminated(const std::string& utf8) {
        put(utf8);
        engine.script.bytes[static_cast<size_t>(engine.script.cursor) + utf8_to_cp932(utf8).size()] = '\0';
    }
    // What is left of the line at the cursor (UTF-8).
    std::string rest() const {
        std::string out;
        for (int32_t i = engine.script.cursor; engine.script.at(i) != '\n' && engine.script.at(i) != '\0';
             ++i)
            out += engine.script.at(i);
        return cp932_to_utf8(out);
    }
    // Runs a statement-like action and returns the error it raised, if any (title: message, UTF-8).
    std::optional<std::string> error_of(const std::function<void()>& action) {
        try {
            action();
        } catch (const ScriptError& e) {
            return cp932_to_utf8(e.title) + ": " + cp932_to_utf8(e.message);
        }
        return std::nullopt;
    }
};

} // namespace velmor::test
