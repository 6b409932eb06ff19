// Drawing a page of text (4 lines of 25 characters) into the text layer and the screen, with a
// warm and with a cold glyph cache, against memcpy of the text layer's bytes; and converting a
// line between cp932 and UTF-8, against memcpy of the same bytes.
#include "core/cp932.h"
#include "core/engine.h"
#include "text/message_window.h"
#include "text/text_output.h"

#include <benchmark/benchmark.h>

#include <cstring>

namespace {

using namespace velmor;

struct PageBench {
    std::unique_ptr<Platform> platform = make_headless_platform(PlatformOptions{});
    Engine engine{*platform, Paths{"/nonexistent", "/nonexistent", "/nonexistent"}};
    std::string lines[4];

    PageBench() {
        create_screen_surfaces(engine);
        text_load_defaults(engine);
        text_game_reset(engine);
        engine.message_window.text_speed = 0;
        engine.message_window.shown = engine.message_window.drawn = true;
        engine.message_window.pitch_x = engine.message_window.glyph_width = 24;
        engine.message_window.glyph_height = 24;
        engine.text.chars_per_line = 25;
        engine.text.window_lines = 5;
        const char* utf8[4] = {
            "「こんにちは」と彼女は言った。窓の外では雨が静かに降っている",
            "古い時計の針が午後三時を指し、部屋には紅茶の香りが漂っていた",
            "彼は黙って頷き、机の上に置かれた手紙をもう一度読み返してみた",
            "差出人の名前はなく、ただ見覚えのある筆跡で短い言葉があるだけ",
        };
        for (int k = 0; k < 4; ++k) lines[k] = utf8_to_cp932(utf8[k]).substr(0, 50);
    }
    void draw_page() {
        engine.text_layer.clear();
        engine.text.column = engine.text.line = 0;
        for (const auto& line : lines) show_text_line(engine, line);
    }
};

void BM_TextPageWarmCache(benchmark::State& state) {
    PageBench b;
    b.draw_page();
    for (auto _ : state) {
        b.draw_page();
        benchmark::DoNotOptimize(b.engine.text_layer.coverage.data());
    }
}
BENCHMARK(BM_TextPageWarmCache);

void BM_TextPageColdCache(benchmark::State& state) {
    PageBench b;
    b.draw_page(); // faces opened once: the cold figure is rasterising, not fontconfig's start
    for (auto _ : state) {
        b.engine.glyphs.clear();
        b.draw_page();
        benchmark::DoNotOptimize(b.engine.text_layer.coverage.data());
    }
}
BENCHMARK(BM_TextPageColdCache);

// The baseline: copying the text layer once (coverage map and colour layer).
void BM_TextLayerMemcpy(benchmark::State& state) {
    PageBench b;
    const TextLayer& layer = b.engine.text_layer;
    std::vector<uint8_t> cov(layer.coverage.size()), colour(layer.colour.pixels.size());
    for (auto _ : state) {
        std::memcpy(cov.data(), layer.coverage.data(), cov.size());
        std::memcpy(colour.data(), layer.colour.pixels.data(), colour.size());
        benchmark::DoNotOptimize(cov.data());
        benchmark::DoNotOptimize(colour.data());
    }
}
BENCHMARK(BM_TextLayerMemcpy);

// One line of 25 full-width characters each way, as window titles and glyph lookups convert them.
const std::string& sample_line_utf8() {
    static const std::string line = "「こんにちは」と彼女は言った。窓の外では雨が静かに降っている";
    return line;
}

void BM_Cp932LineToUtf8(benchmark::State& state) {
    const std::string cp932 = utf8_to_cp932(sample_line_utf8());
    for (auto _ : state) benchmark::DoNotOptimize(cp932_to_utf8(cp932));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(cp932.size()));
}
BENCHMARK(BM_Cp932LineToUtf8);

void BM_Utf8LineToCp932(benchmark::State& state) {
    const std::string& utf8 = sample_line_utf8();
    for (auto _ : state) benchmark::DoNotOptimize(utf8_to_cp932(utf8));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(utf8.size()));
}
BENCHMARK(BM_Utf8LineToCp932);

// The baseline: copying the line's cp932 bytes into a new string.
void BM_Cp932LineCopy(benchmark::State& state) {
    const std::string cp932 = utf8_to_cp932(sample_line_utf8());
    for (auto _ : state) benchmark::DoNotOptimize(std::string(cp932.data(), cp932.size()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(cp932.size()));
}
BENCHMARK(BM_Cp932LineCopy);

} // namespace
