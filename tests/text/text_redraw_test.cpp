// A page drawn by the pipeline and the same page laid out again by the redraw give the same text
// layer and page state, and the redraw waits, assigns and shows nothing.
#include "support/test_support.h"
#include "text/text_output.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace velmor {
namespace {

// One page ended by a page wait, then a page with inline colours, a colour of the table, ruby, a
// text button, an assignment, a wrap with indent and the line-breaking rules, a click character,
// pauses and a line wait.
const char* const page_lines[] = {
    "前の頁です\\",
    "#ff0000あい&1う(漢/かん)字<え>お{%1,42,$2,値}",
    "「かきくけこさしすせそ」。たちつ",
    "!w100な!d50に!s0ぬ",
    "ね@の",
};

struct Layer {
    std::vector<uint8_t> coverage, colour;
    bool operator==(const Layer&) const = default;
};

Layer copy_layer(const Engine& e) {
    return {e.text_layer.coverage, e.text_layer.colour.pixels};
}

// The first pixel where the layers differ, for the failure message.
std::string first_difference(const Layer& a, const Layer& b, int width) {
    for (size_t k = 0; k < std::min(a.coverage.size(), b.coverage.size()); ++k)
        if (a.coverage[k] != b.coverage[k])
            return "coverage at (" + std::to_string(k % width) + ", " + std::to_string(k / width) + ")";
    return a.coverage.size() != b.coverage.size() ? "layer size" : "colour layer";
}

TEST(TextRedraw, GivesTheLayerThePipelineDrew) {
    struct Case {
        const char* what;
        const char* setup; // between setwindow and the page
    };
    const Case cases[] = {
        {"horizontal, edge shadow, ruby over the line", "rubyon 10,10"},
        {"shade distance, rubyon2 spacing, a ruby face", "shadedistance 2,1\nrubyon2 8,8,\"ＭＳ 明朝\""},
        {"vertical text", "tateyoko 1\nrubyon 10,10"},
        {"text speed: glyphs one by one", "textspeed 5\nrubyon 10,10"},
    };
    for (const auto& c : cases) {
        std::string script = "*define\nclickstr \"。\",1\ngame\n*start\n"
                             "setwindow 10,30,8,8,20,20,2,4,0,1,1,#000000,0,0,639,479\n"
                             "setcolor 1,#00ff88\nindent 1\nautoclick 10\n";
        script += std::string(c.setup) + "\n";
        std::string page;
        for (const char* line : page_lines) {
            script += std::string(line) + "\n";
            page += std::string(line) + "\n";
        }
        auto run = test::run_game(script + "end\n");
        ASSERT_FALSE(run->failed) << c.what << ": " << run->error_message;
        Engine& e = run->engine();

        const Layer drawn = copy_layer(e);
        ASSERT_GT(
            std::count_if(drawn.coverage.begin(), drawn.coverage.end(), [](uint8_t a) { return a > 0; }), 500)
            << c.what;
        const TextGame after = e.text.game();
        const uint32_t colour_after = e.message_window.text_color;
        ASSERT_EQ(run->num(1), 42) << c.what;
        ASSERT_EQ(after.buttons.size(), 1u) << c.what;

        // The page as a restored game would begin it: an empty layer, the colour it started with,
        // the variables as they were before its assignment. `end` set the closing flag.
        e.core.closing = false;
        e.text_layer.clear();
        e.message_window.text_color = 0xffffff;
        e.vars.numbers[1] = 0;
        e.vars.strings[2].clear();
        const std::vector<uint8_t> screen = e.graphics.display.pixels;
        const uint32_t now = run->fixture->platform->now_ms();

        redraw_page(e, utf8_to_cp932(page));

        const Layer redrawn = copy_layer(e);
        EXPECT_TRUE(redrawn == drawn)
            << c.what << ": " << first_difference(redrawn, drawn, e.text_layer.width);
        EXPECT_EQ(e.text.column, after.column) << c.what;
        EXPECT_EQ(e.text.line, after.line) << c.what;
        EXPECT_EQ(e.text.page_text, after.page_text) << c.what;
        ASSERT_EQ(e.text.buttons.size(), 1u) << c.what;
        EXPECT_EQ(e.text.buttons[0].start_x, after.buttons[0].start_x) << c.what;
        EXPECT_EQ(e.text.buttons[0].end_x, after.buttons[0].end_x) << c.what;
        EXPECT_EQ(e.message_window.text_color, colour_after) << c.what;
        // No assignment, no time passed, nothing drawn onto the screen.
        EXPECT_EQ(run->num(1), 0) << c.what;
        EXPECT_EQ(run->str(2), "") << c.what;
        EXPECT_EQ(run->fixture->platform->now_ms(), now) << c.what;
        EXPECT_TRUE(e.graphics.display.pixels == screen) << c.what;
    }
}

} // namespace
} // namespace velmor
