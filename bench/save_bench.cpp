// A typical save (1,000 sprites defined, 4,094 saved variables): the save point's snapshot plus the slot
// file's atomic write, against one write + fsync of the same bytes; the thumbnail written later;
// and a load with the rebuild of the screen.
#include "core/engine.h"
#include "core/error_report.h"
#include "core/lifecycle.h"
#include "core/script_restart.h"
#include "graphics/bmp_writer.h"
#include "platform/platform.h"
#include "save/save_point.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

using namespace velmor;

struct SaveGame {
    std::filesystem::path dir = std::filesystem::temp_directory_path() / "velmor-bench-save";
    std::unique_ptr<Platform> platform;
    std::unique_ptr<Engine> engine;

    SaveGame() {
        std::filesystem::create_directories(dir);
        Surface s;
        s.create(32, 32);
        s.fill(20, 120, 220);
        std::ofstream(dir / "s.bmp", std::ios::binary) << encode_bmp(s);
        std::ofstream(dir / "0.txt") << ";value4094\n*define\ngame\n*start\n"
                                        "for %1 = 0 to 999\nlsp %1,\":c;s.bmp\",%1/2,%1/3\nnext\n"
                                        "print 1\n\x82\xa0\nend\n";
        PlatformOptions o;
        o.headless = true;
        platform = make_platform(o);
        engine = std::make_unique<Engine>(*platform, Paths{dir, dir, dir});
        outer_loop(*engine);
        for (size_t i = 0; i < 4096; ++i) {
            engine->vars.numbers[i] = static_cast<int32_t>(i * 7);
            engine->vars.strings[i] = "value " + std::to_string(i);
        }
        engine->core.closing = false;
    }
    ~SaveGame() { std::filesystem::remove_all(dir); }
};

// Arg 0: the slot files alone (the target: at most 3x the baseline); arg 1: with the thumbnail's
// picture kept for later (what the player waits for; the thumbnail is written untimed).
void BM_SnapshotAndSave(benchmark::State& state) {
    SaveGame game;
    game.engine->save_point.thumbnails = state.range(0) != 0;
    size_t bytes = 0;
    for (auto _ : state) {
        take_save_point(*game.engine);
        save_game(*game.engine, 1);
        bytes = game.engine->save_point.snapshot.size() + game.engine->save_point.tail.size();
        state.PauseTiming();
        write_pending_thumbnails(*game.engine);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
    state.counters["file bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_SnapshotAndSave)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The save alone, as the player waits for it at a save point already taken: the slot files, the
// thumbnail's picture kept for later (arg 1) or no thumbnail (arg 0).
void BM_SaveAtAPoint(benchmark::State& state) {
    SaveGame game;
    game.engine->save_point.thumbnails = state.range(0) != 0;
    take_save_point(*game.engine);
    for (auto _ : state) {
        save_game(*game.engine, 1);
        state.PauseTiming();
        write_pending_thumbnails(*game.engine);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SaveAtAPoint)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The thumbnail put off by a save, encoded and written at the next wait.
void BM_PendingThumbnail(benchmark::State& state) {
    SaveGame game;
    take_save_point(*game.engine);
    for (auto _ : state) {
        state.PauseTiming();
        save_game(*game.engine, 1);
        state.ResumeTiming();
        write_one_pending_thumbnail(*game.engine);
    }
}
BENCHMARK(BM_PendingThumbnail)->Unit(benchmark::kMillisecond);

// The same bytes, written by one write and one fsync.
void BM_WriteFsyncBaseline(benchmark::State& state) {
    SaveGame game;
    take_save_point(*game.engine);
    save_game(*game.engine, 1);
    const std::string data = game.engine->save_point.snapshot + game.engine->save_point.tail;
    const auto path = game.dir / "baseline.dat";
    for (auto _ : state) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        benchmark::DoNotOptimize(::write(fd, data.data(), data.size()));
        ::fsync(fd);
        ::close(fd);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_WriteFsyncBaseline)->Unit(benchmark::kMillisecond);

// Parse, restore, reload 1,000 sprite pictures and recompose the screen (target: under 20 ms).
void BM_LoadAndRebuild(benchmark::State& state) {
    SaveGame game;
    take_save_point(*game.engine);
    save_game(*game.engine, 1);
    for (auto _ : state) {
        try {
            load_game(*game.engine, 1);
        } catch (const ScriptRestart&) {
        } catch (const ScriptError& e) {
            state.SkipWithError(e.report.c_str());
            break;
        }
    }
}
BENCHMARK(BM_LoadAndRebuild)->Unit(benchmark::kMillisecond);

} // namespace
