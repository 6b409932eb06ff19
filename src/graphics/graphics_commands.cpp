// The screen and image commands: background, standing images, showing, screen settings, image
// loading settings and the `grptest` statistics.
#include "core/atomic_file.h"
#include "core/cp932.h"
#include "core/engine.h"
#include "core/error_report.h"
#include "graphics/composition.h"
#include "graphics/graphics_args.h"
#include "graphics/image_loader.h"
#include "graphics/layers.h"
#include "script/command_table.h"
#include "script/readers.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace velmor {
namespace {

// `l`, `c` or `r` (also written as a string): 0, 1, 2; `a` gives 3; anything else -1.
int read_position(Engine& engine) {
    // Handles both spellings of the position. A quote or `$` at the cursor means a string
    // expression and goes through read_str; anything else is read as a bare word. Lowering the
    // result afterwards makes `L` and "l" the same.
    std::string letter;
    const char c = skip_blanks(engine);
    if (c == '"' || c == '$')
        read_str(engine, letter);
    else
        letter = std::string(read_word(engine).view());
    letter = lower_ascii(letter);
    if (letter == "l") return 0;
    if (letter == "c") return 1;
    if (letter == "r") return 2;
    // Not a slot number like 0 to 2: cl compares with 3 by value to clear all the slots.
    if (letter == "a") return 3;
    // An unknown letter is not reported here. The callers skip their work on the slot but go on
    // reading the remaining arguments, so the cursor still ends up past the command.
    return -1;
}

// The area follows the image, x and y held at the moment of the call. Callers that change any of
// these need it before the change for the old area and after it for the new one.
Rect standing_rect(const StandingImage& s) {
    return image_rect(s.image, s.x, s.y);
}

void remove_standing(Engine& engine, int i) {
    StandingImage& s = engine.graphics.standing[static_cast<size_t>(i)];
    // The area has to be taken before the reset below, which discards the image and position it is
    // computed from.
    add_dirty(engine, standing_rect(s));
    s = StandingImage{};
}

// Splits 0xRRGGBB from the low byte up, so fill receives blue, green, red: 0x75fe1b is passed as
// 0x1b, 0xfe, 0x75.
void fill_background(Surface& surface, uint32_t rgb) {
    surface.fill(static_cast<uint8_t>(rgb), static_cast<uint8_t>(rgb >> 8), static_cast<uint8_t>(rgb >> 16));
}

// The screen-sized background: the picture centred on black.
void background_from_tag(Engine& engine, const std::string& tag) {
    // A failed load is not an error here: the new surface is installed without a picture on it.
    GraphicsState& g = engine.graphics;
    auto surface = std::make_unique<Surface>();
    surface->create(g.composition.width, g.composition.height);
    if (load_image(engine, g.background_load, tag, {.forced = Transparency::Copy})) {
        const ImageRecord& pic = g.background_load;
        // A picture larger than the screen gets a negative origin and is cropped evenly: 800 wide
        // on a 640 wide surface gives 320 - 400 = -80. The clip rectangle's right and bottom are
        // the last pixel inside, hence the - 1.
        const int x = surface->width / 2 - pic.visible_cell_width() / 2;
        const int y = surface->height / 2 - pic.height() / 2;
        draw_image(*surface, pic, x, y, {0, 0, surface->width - 1, surface->height - 1});
    }
    g.background.release();
    g.background.surface = std::move(surface);
}

// Stores the name for getbgname, then either fills a plain colour or loads `text` as an image tag.
// `bare` matters for colours only: it forces a new surface, while a colour given as a string
// refills the present surface at whatever size that has.
void set_background(Engine& engine, const std::string& text, bool bare, bool colour, uint32_t rgb) {
    GraphicsState& g = engine.graphics;
    g.background_name = text;
    if (colour) {
        if (bare || !g.background.surface) {
            g.background.release();
            g.background_load.release();
            g.background.surface = std::make_unique<Surface>();
            // The area set by bgalia sizes colour backgrounds only, and counts when area_x is not
            // -1 and both sizes are positive. Image backgrounds take the size of the composition.
            if (g.area_x != -1 && g.area_w > 0 && g.area_h > 0)
                g.background.surface->create(g.area_w, g.area_h);
            else
                g.background.surface->create(g.composition.width, g.composition.height);
        }
        fill_background(*g.background.surface, rgb);
    } else {
        background_from_tag(engine, text);
    }
}

} // namespace

// Rebuilds a background from its name alone. It accepts each form cmd_bg stores: white, black,
// `#rrggbb` or an image tag. Passing `bare` as true makes a colour start on a new surface instead
// of refilling the old one.
void background_from_text(Engine& engine, const std::string& text) {
    const std::string lowered = lower_ascii(text);
    bool colour = true;
    uint32_t rgb = 0;
    if (lowered == "white")
        rgb = 0xffffff;
    else if (!text.empty() && text[0] == '#')
        rgb = color_of_text(engine, text);
    else if (lowered != "black" && !text.empty()) // a game that never gave `bg` starts black
        colour = false;
    set_background(engine, text, true, colour, rgb);
}

namespace {

void cmd_bg(Engine& engine) {
    GraphicsState& g = engine.graphics;
    ScriptImage& image = engine.script;
    // Comes before any argument is read or any state is altered, as in the other commands here
    // that change the background or standing images.
    before_display_change(engine, DisplayChange::Background);
    std::string text;
    bool bare = true, colour = true;
    uint32_t rgb = 0;
    const char c = skip_blanks(engine);
    if (c == '#') {
        // The colour's own source text becomes the background name, cut out between the cursor
        // before and after read_color. The cut is made before skip_blanks so that the blanks
        // skipped there stay out of the name.
        const int32_t start = image.cursor;
        rgb = read_color(engine);
        text.assign(image.data() + start, static_cast<size_t>(image.cursor - start));
        skip_blanks(engine);
    } else if (take_bare_word(engine, "white")) {
        text = "white";
        rgb = 0xffffff;
    } else if (take_bare_word(engine, "black")) {
        text = "black";
    } else {
        // take_bare_word leaves the cursor alone when it fails, so the argument can still be read
        // here from its start.
        bare = false;
        read_str(engine, text);
        const std::string lowered = lower_ascii(text);
        if (lowered == "white")
            rgb = 0xffffff;
        else if (lowered == "black")
            rgb = 0;
        else if (!text.empty() && text[0] == '#')
            rgb = color_of_text(engine, text);
        else
            colour = false;
    }
    set_background(engine, text, bare, colour, rgb);
    // A new background drops the standing images. Their areas need no add_dirty, since the whole
    // screen is marked dirty next.
    for (auto& s : g.standing) s = StandingImage{};
    g.dirty = screen_rect(engine);
    expect_comma(engine);
    read_effect(engine);
}

void cmd_ld(Engine& engine) {
    GraphicsState& g = engine.graphics;
    before_display_change(engine, DisplayChange::StandingImage);
    const int pos = read_position(engine);
    expect_comma(engine);
    std::string tag;
    read_str(engine, tag);
    if (pos >= 0 && pos < GraphicsState::standing_count) {
        StandingImage& s = g.standing[static_cast<size_t>(pos)];
        // Marks the old image's area while its size and position are still known; load_image then
        // replaces the image in place.
        add_dirty(engine, standing_rect(s));
        if (load_image(engine, s.image, tag)) {
            // Centres the image on the slot's column and stands it on the base line. With a centre
            // of 160 and a cell 201 wide, x is 160 - 100 = 60; with a base line of 480 and a
            // height of 400, y is 80.
            s.x = g.standing_centre[static_cast<size_t>(pos)] - s.image.visible_cell_width() / 2;
            s.y = g.base_line - s.image.height();
            add_dirty(engine, standing_rect(s));
        } else {
            // After a failed load the slot is emptied. The old area is already dirty, so the
            // former image disappears with the next effect.
            s = StandingImage{};
        }
    }
    expect_comma(engine);
    read_effect(engine);
}

void cmd_cl(Engine& engine) {
    before_display_change(engine, DisplayChange::StandingImage);
    const int pos = read_position(engine);
    if (pos == 3)
        for (int i = 0; i < GraphicsState::standing_count; ++i) remove_standing(engine, i);
    else if (pos >= 0)
        remove_standing(engine, pos);
    expect_comma(engine);
    read_effect(engine);
}

void cmd_tal(Engine& engine) {
    before_display_change(engine, DisplayChange::StandingImage);
    const int pos = read_position(engine);
    expect_comma(engine);
    const int32_t opacity = read_int(engine);
    if (pos >= 0 && pos < GraphicsState::standing_count) {
        StandingImage& s = engine.graphics.standing[static_cast<size_t>(pos)];
        // Values outside 0 to 255 are pulled to the nearest end: 300 becomes 255 and -5 becomes 0.
        // The image does not move, so one dirty area is enough.
        s.image.opacity = std::clamp(opacity, 0, 255);
        add_dirty(engine, standing_rect(s));
    }
    expect_comma(engine);
    read_effect(engine);
}

// Changes no picture state itself; the work is all in read_effect, with which the other display
// commands also end.
void cmd_print(Engine& engine) {
    read_effect(engine);
}

void cmd_repaint(Engine& engine) {
    refresh(engine, screen_rect(engine));
    run_effect(engine, 1, 0, {}, std::nullopt);
}

void cmd_humanorder(Engine& engine) {
    GraphicsState& g = engine.graphics;
    std::string order;
    read_str(engine, order);
    // Keeps at most three letters; a shorter or empty string is accepted as it is.
    g.humanorder = lower_ascii(order.substr(0, 3));
    // A new order can change which image covers which, so the area of every slot is marked.
    for (const auto& s : g.standing) add_dirty(engine, standing_rect(s));
    expect_comma(engine);
    read_effect(engine);
}

void cmd_humanz(Engine& engine) {
    const int32_t z = read_int(engine);
    if (z < 0 || z > 999) report_error(engine, SJ("エラー"), SJ("humanz指定が範囲外です。"));
    engine.graphics.humanz = z;
}

// The new centres are used by ld when it places an image. Images already standing keep their x,
// and nothing is marked dirty; the same holds for underline and y.
void cmd_humanpos(Engine& engine) {
    auto& centre = engine.graphics.standing_centre;
    centre[0] = read_int(engine);
    expect_comma(engine);
    centre[1] = read_int(engine);
    expect_comma(engine);
    centre[2] = read_int(engine);
}

void cmd_underline(Engine& engine) {
    engine.graphics.base_line = read_int(engine);
}
void cmd_windowback(Engine& engine) {
    engine.graphics.windowback = true;
}
void cmd_noteraseman(Engine& engine) {
    engine.graphics.noteraseman = true;
}

void cmd_bgalia(Engine& engine) {
    GraphicsState& g = engine.graphics;
    g.area_x = read_int(engine);
    expect_comma(engine);
    g.area_y = read_int(engine);
    expect_comma(engine);
    g.area_w = read_int(engine);
    expect_comma(engine);
    g.area_h = read_int(engine);
}

void cmd_getwindowsize(Engine& engine) {
    const int32_t w = read_num_var(engine, SJ("構文エラー"), SJ("getwindowsizeの第一引数は数字変数です。"));
    expect_comma(engine);
    const int32_t h = read_num_var(engine, SJ("構文エラー"), SJ("getwindowsizeの第二引数は数字変数です。"));
    // Both variable numbers are read before either is written. If the script names the same
    // variable twice, it ends up holding the height.
    engine.vars.numbers[static_cast<size_t>(w)] = engine.script.screen_width;
    engine.vars.numbers[static_cast<size_t>(h)] = engine.script.screen_height;
    apply_limits(engine);
}

void cmd_getbgname(Engine& engine) {
    const int32_t n = read_str_var(engine, SJ("構文エラー"), SJ("getbgnameの第一引数は文字変数です。"));
    engine.vars.strings[static_cast<size_t>(n)] = engine.graphics.background_name;
}

void cmd_jpegmode(Engine& engine) {
    engine.graphics.images.jpeg_mode = true;
}

void cmd_spi(Engine& engine) {
    std::string entry;
    read_str(engine, entry);
    auto& plugins = engine.graphics.images.plugins;
    // Tested before adding, so the entry that brings the list to exactly max_plugins is still
    // accepted.
    if (plugins.size() >= ImageSettings::max_plugins)
        report_error(engine, SJ("エラー"), SJ("SPI設定が多すぎます。"));
    plugins.push_back(lower_ascii(entry));
}

void cmd_transmode(Engine& engine) {
    const std::string word(read_word(engine).view());
    Transparency& mode = engine.graphics.images.default_mode;
    if (word == "leftup")
        mode = Transparency::LeftUp;
    else if (word == "copy")
        mode = Transparency::Copy;
    else if (word == "alpha")
        mode = Transparency::Alpha;
    else
        report_error(engine, SJ("構文エラー"), SJ("transmodeの引数はleftup,copy,alphaのどれかです。"));
}

// Draws the picture at the window's top left and counts the differences between neighbouring
// pixels of each channel over 640 x 480 (as much of it as the screen has) into "out.txt".
void cmd_grptest(Engine& engine) {
    std::string name;
    read_str(engine, name);
    GraphicsState& g = engine.graphics;
    ImageRecord picture;
    load_image(engine, picture, name);
    const int w = std::min(640, g.display.width), h = std::min(480, g.display.height);
    draw_image(g.display, picture, 0, 0, {0, 0, w - 1, h - 1});
    present_display(engine);
    // One counter for each difference from -255 to 255, which makes 511. The index is the
    // difference plus 255: a step from 200 to 10 is -190 and lands in counter 65.
    std::array<int64_t, 511> counts{};
    for (int y = 0; y < h; ++y) {
        const uint8_t* row = g.display.row(y);
        for (int ch = 0; ch < 3; ++ch) {
            // Starts again at 0 for each row and channel, so the first pixel of a row is counted
            // by its own value and rows never mix.
            int previous = 0;
            for (int x = 0; x < w; ++x) {
                const int v = row[3 * x + ch];
                ++counts[static_cast<size_t>(v - previous + 255)];
                previous = v;
            }
        }
    }
    std::string out = "\"" + name + "\" " + SJ("解析結果") + "\n";
    // Differences that did not occur are left out of the file; the rest are written in ascending
    // order.
    for (int d = -255; d <= 255; ++d)
        if (const int64_t n = counts[static_cast<size_t>(d + 255)])
            out += std::to_string(d) + " = " + std::to_string(n) + "\n";
    std::string error;
    if (!write_file_atomic(engine.game_files.path_for_write("out.txt"), out, &error))
        report_error(engine, SJ("エラー"), SJ("out.txtに書き込めません。"));
}

constexpr Phase A = Phase::Any, D = Phase::Definition, G = Phase::Game;

// Ties each command word to the phase it belongs to and its handler. A new command needs its
// function above and a row here.
const CommandRow rows[] = {
    {"bg", G, cmd_bg},
    {"ld", G, cmd_ld},
    {"cl", G, cmd_cl},
    {"tal", G, cmd_tal},
    {"print", G, cmd_print},
    {"repaint", G, cmd_repaint},
    {"humanorder", G, cmd_humanorder},
    {"getwindowsize", G, cmd_getwindowsize},
    {"humanz", D, cmd_humanz},
    {"humanpos", A, cmd_humanpos},
    {"underline", A, cmd_underline},
    {"windowback", D, cmd_windowback},
    {"noteraseman", D, cmd_noteraseman},
    {"bgalia", D, cmd_bgalia},
    {"getbgname", D, cmd_getbgname},
    {"jpegmode", D, cmd_jpegmode},
    {"spi", D, cmd_spi},
    {"transmode", D, cmd_transmode},
    {"grptest", A, cmd_grptest},
};

} // namespace

// The span refers to the static table, so it stays valid for the whole run.
std::span<const CommandRow> graphics_commands() {
    return rows;
}

} // namespace velmor
