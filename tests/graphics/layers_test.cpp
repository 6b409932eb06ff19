// The layer drawers other subsystems register: their places in the layer order, and the message
// window stepping aside before display commands.
#include "graphics/composition.h"
#include "graphics/image_fixtures.h"
#include "graphics/layers.h"

#include <gtest/gtest.h>

namespace velmor {
namespace {

// Each drawer writes its letter into $0 as it is called; the front sprites also note whether the
// standing image (red, over the whole screen) already lies under them.
std::string& calls(Engine& e) {
    return e.vars.strings[0];
}
void behind(Engine& e, Surface&, const Rect&) {
    calls(e) += 'S';
}
void front(Engine& e, Surface& target, const Rect&) {
    calls(e) += target.row(240)[3 * 320 + 2] == 0xff ? "F+" : "F";
}
void rotating(Engine& e, Surface&, const Rect&) {
    calls(e) += 'R';
}
void bars(Engine& e, Surface&, const Rect&) {
    calls(e) += 'B';
}
void window(Engine& e, Surface&, const Rect&) {
    calls(e) += 'W';
}

TEST(Layers, DrawersTakeTheirPlacesInTheLayerOrder) {
    auto run = test::run_game("*define\ngame\n*start\nld c,\":c;>640,480,#ff0000\",1\nend\n");
    ASSERT_FALSE(run->failed) << run->error_message;
    Engine& e = run->engine();
    EXPECT_NE(layer_drawer(e.layers, Layer::MessageWindow).draw, nullptr) << "installed at construction";
    layer_drawer(e.layers, Layer::SpritesBehind).draw = behind;
    layer_drawer(e.layers, Layer::SpritesFront).draw = front;
    layer_drawer(e.layers, Layer::RotatingSprites).draw = rotating;
    layer_drawer(e.layers, Layer::Bars).draw = bars;
    layer_drawer(e.layers, Layer::MessageWindow).draw = window;
    const struct {
        bool windowback, all_sprites_hidden;
        const char* order;
    } cases[] = {
        {false, false, "SF+RBW"},
        {true, false, "SRWF+B"}, // the window behind the front sprites, before the filters
        {false, true, "RBW"},    // `allsphide`
    };
    for (const auto& c : cases) {
        e.graphics.windowback = c.windowback;
        e.graphics.all_sprites_hidden = c.all_sprites_hidden;
        calls(e).clear();
        refresh(e, screen_rect(e));
        EXPECT_EQ(calls(e), c.order) << c.windowback << c.all_sprites_hidden;
    }
    calls(e).clear();
    layer_drawer(e.layers, Layer::Bars) = {};
    refresh(e, {0, 0, -1, -1});
    EXPECT_EQ(calls(e), "") << "an empty rectangle draws nothing";
}

TEST(Layers, TheMessageWindowStepsAsideForDisplayCommands) {
    const struct {
        const char *erase, *command;
        bool shown;
    } cases[] = {
        {"", "ld c,\":c;>8,8,#ff0000\",1", false},
        {"", "bg black,1", false},
        {"erasetextwindow 2", "ld c,\":c;>8,8,#ff0000\",1", true}, // standing images spare it
        {"erasetextwindow 2", "cl c,1", true},
        {"erasetextwindow 2", "bg black,1", false},
        {"erasetextwindow 0", "bg black,1", true},
    };
    for (const auto& c : cases) {
        auto run = test::run_game(std::string("*define\ngame\n*start\n") + c.erase + "\nあ\n" + c.command +
                                  "\nend\n");
        ASSERT_FALSE(run->failed) << c.command << ": " << run->error_message;
        EXPECT_EQ(run->engine().message_window.shown, c.shown) << c.erase << " / " << c.command;
    }
}

} // namespace
} // namespace velmor
