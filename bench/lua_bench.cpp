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

// Both commands take one number and store twice it into %1.
struct CallGame {
    std::filesystem::path dir = std::filesystem::temp_directory_path() / "velmor-bench-lua";
    explicit CallGame(bool lua) {
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        const std::string loop = "for %0=1 to " + std::to_string(calls) + "\ntwice %0\nnext\nend\n";
        if (lua) {
            std::ofstream(dir / "dedir.dll");
            std::ofstream(dir / "system.lua")
                << "function VLCOM_twice() VLSetIntValue(1, VLPopInt() * 2) end\n";
            std::ofstream(dir / "0.txt") << "*define\nluasub twice\ngame\n*start\n" << loop;
        } else {
            std::ofstream(dir / "0.txt") << "*define\ndefsub twice\ngame\n*start\n"
                                         << loop << "*twice\ngetparam %2\nmov %1, %2 * 2\nreturn\n";
        }
    }
    ~CallGame() { std::filesystem::remove_all(dir); }
};

void run_calls(benchmark::State& state, bool lua) {
    CallGame game(lua);
    PlatformOptions o;
    o.headless = true;
    auto platform = make_platform(o);
    for (auto _ : state) {
        Engine engine(*platform, Paths{game.dir, game.dir, game.dir});
        if (lua) bind_lua_bridge(engine);
        outer_loop(engine);
        if (engine.vars.numbers[1] != 2 * calls) state.SkipWithError("the command did not run");
    }
    state.SetItemsProcessed(state.iterations() * calls);
}

void BM_LuaSubCalls(benchmark::State& state) {
    run_calls(state, true);
}
BENCHMARK(BM_LuaSubCalls)->Unit(benchmark::kMillisecond);

void BM_DefsubCalls(benchmark::State& state) {
    run_calls(state, false);
}
BENCHMARK(BM_DefsubCalls)->Unit(benchmark::kMillisecond);

} // namespace
