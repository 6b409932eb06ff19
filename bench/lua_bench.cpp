// A `luasub` command against a `defsub` doing the same arithmetic, 100,000 calls from the script.
#include "core/engine.h"
#include "core/lifecycle.h"
#include "ext/lua_bridge.h"
#include "platform/platform.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>

namespace {

using namespace velmor;

constexpr int calls = 100000;

enum class Kind { Lua, Defsub, Inline };

// Each command takes one number and stores twice it into %1; the inline loop does it with `mov`,
// the cost of the loop itself and the arithmetic without a call.
struct CallGame {
    // All three kinds use this one directory, so two games must not exist at once: each
    // constructor and destructor deletes the whole tree.
    std::filesystem::path dir = std::filesystem::temp_directory_path() / "velmor-bench-lua";
    explicit CallGame(Kind kind) {
        // Clears what an interrupted run may have left, such as another kind's `system.lua`.
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        const std::string loop = "for %0=1 to " + std::to_string(calls) +
                                 (kind == Kind::Inline ? "\nmov %1, %0 * 2" : "\ntwice %0") + "\nnext\nend\n";
        if (kind == Kind::Inline) {
            std::ofstream(dir / "0.txt") << "*define\ngame\n*start\n" << loop;
        } else if (kind == Kind::Lua) {
            // The unnamed stream creates an empty file and closes it at the end of the statement.
            std::ofstream(dir / "dedir.dll");
            std::ofstream(dir / "system.lua")
                << "function VLCOM_twice() VLSetIntValue(1, VLPopInt() * 2) end\n";
            std::ofstream(dir / "0.txt") << "*define\nluasub twice\ngame\n*start\n" << loop;
        } else {
            // The loop's `end` comes before `*twice`, so the body is reached by the call and not
            // by falling through. It takes the argument into %2, leaving the loop counter %0
            // alone.
            std::ofstream(dir / "0.txt") << "*define\ndefsub twice\ngame\n*start\n"
                                         << loop << "*twice\ngetparam %2\nmov %1, %2 * 2\nreturn\n";
        }
    }
    ~CallGame() { std::filesystem::remove_all(dir); }
};

// Each iteration builds a fresh engine, so the time includes its construction, the script's start
// and, for Lua, the binding, spread over 100,000 calls.
void run_calls(benchmark::State& state, Kind kind) {
    CallGame game(kind);
    PlatformOptions o;
    o.headless = true;
    auto platform = make_platform(o);
    for (auto _ : state) {
        Engine engine(*platform, Paths{game.dir, game.dir, game.dir});
        if (kind == Kind::Lua) bind_lua_bridge(engine);
        outer_loop(engine);
        // The last pass has %0 = 100000, so %1 must end as 200000.
        if (engine.vars.numbers[1] != 2 * calls) state.SkipWithError("the command did not run");
    }
    state.SetItemsProcessed(state.iterations() * calls);
}

void BM_LuaSubCalls(benchmark::State& state) {
    run_calls(state, Kind::Lua);
}
BENCHMARK(BM_LuaSubCalls)->Unit(benchmark::kMillisecond);

void BM_DefsubCalls(benchmark::State& state) {
    run_calls(state, Kind::Defsub);
}
BENCHMARK(BM_DefsubCalls)->Unit(benchmark::kMillisecond);

void BM_InlineLoop(benchmark::State& state) {
    run_calls(state, Kind::Inline);
}
BENCHMARK(BM_InlineLoop)->Unit(benchmark::kMillisecond);

} // namespace
