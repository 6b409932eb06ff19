// The message window: its state, the text layer that keeps the drawn page, and the operations
// the pipeline, the waits and the screen composition use (erase, show, text reset, redraw).
#pragma once

#include "core/cp932.h"
#include "graphics/layers.h"
#include "graphics/surface.h"

#include <cstdint>
#include <string>
#include <vector>

namespace velmor {

struct Engine;

// A screen rectangle, right and bottom inclusive.
// Screen rectangles are the graphics rectangles: right and bottom inclusive.
using ScreenRect = Rect;

inline constexpr size_t max_face_name_bytes = 255;
inline constexpr size_t max_image_name_bytes = 255;
inline constexpr int32_t max_glyph_size = 1024;
// Bounds on the window's geometry that keep every position the layout computes (an origin plus
// cells times a pitch) far inside 32 bits; any real window lies well within them.
inline constexpr int32_t max_window_cells = 4096;   // columns, lines
inline constexpr int32_t max_window_offset = 65535; // origins, spacings and window corners, either sign
inline constexpr bool within_window_offset(int32_t v) {
    return v >= -max_window_offset && v <= max_window_offset;
}

// Set at start-up or by the definition block: `reset` keeps it.
struct MessageWindowSetup {
    std::string default_font_face = SJ("ＭＳ ゴシック");
    uint32_t link_color_normal = 0xffff00, link_color_hover = 0x88ffff;
    bool no_erase_at_button_wait = false;
    int32_t letter_mode = 0;    // `mojitype`
    std::vector<int32_t> chips; // sprites that follow the window's visibility
    std::string dll_font;       // `dllfont`: the glyph plug-in of string sprites
};

// Changed by the game: a save carries it, `reset` sets it back (message_window_game_defaults).
struct MessageWindowGame {
    int32_t text_left = 21, text_top = 16;
    int32_t glyph_width = 26, glyph_height = 26;
    int32_t pitch_x = 26, pitch_y = 28;
    int32_t text_speed = 20; // ms per character; 0 a page at once; -1 the menu's choice
    int32_t bold = 1;
    int32_t shadow = 1;
    int32_t window_color = 0x999999; // -1: the background is window_image
    std::string window_image_name;
    int32_t window_left = 0, window_top = 0, window_right = 640, window_bottom = 480;
    bool shown = false;
    bool drawn = false; // the composition draws the window
    int32_t erase_mode = 1;
    bool erase_spares_standing_images = false;
    bool text_visible = true;     // `textmode`
    bool text_hidden = false;     // `texthide`
    bool selection_shown = false; // a selection inside the window hides the page text
    bool vertical = false, vertical_requested = false;
    std::string font_face, requested_font_face;
    uint32_t text_color = 0xffffff;
    bool shade_distance_set = false;
    int32_t shade_dx = 0, shade_dy = 0;
    bool chips_visible = true;

    // `spfont`: the font of string sprites.
    bool sprite_font_set = false;
    std::string sprite_font_face;
    int32_t sprite_glyph_width = 0, sprite_glyph_height = 0, sprite_pitch_x = 0, sprite_pitch_y = 0;
    int32_t sprite_bold = 0, sprite_shadow = 0;
};

// Rebuilt from the two above: the picture loaded from window_image_name.
struct MessageWindowCache {
    ImageRecord window_image; // drawn with its own transparency mode
};

struct MessageWindow : MessageWindowSetup, MessageWindowGame, MessageWindowCache {
    MessageWindowSetup& setup() { return *this; }
    MessageWindowGame& game() { return *this; }
    MessageWindowCache& cache() { return *this; }

    ScreenRect rect() const { return {window_left, window_top, window_right, window_bottom}; }
};

// The game part as a new game starts it: the window covers the screen, the faces are the default.
MessageWindowGame message_window_game_defaults(const MessageWindowSetup& setup, int32_t screen_width,
                                               int32_t screen_height);

// The drawn text of the current page: coverage per pixel and the colour already multiplied by it.
// A cache only: redraw_page (text_output.h) rebuilds it from the page text and the state above.
struct TextLayer {
    int width = 0, height = 0;
    std::vector<uint8_t> coverage;
    Surface colour;

    void create(int w, int h);
    void clear();
    uint8_t at(int x, int y) const { return coverage[static_cast<size_t>(y) * width + x]; }
};

// Definition-block settings and the link colours survive the start sequence; the rest is reset.
void message_window_load_defaults(Engine& engine);
void message_window_game_reset(Engine& engine);

// Draws the message window (background, then the page text) into `target` over `dirty`, clipped
// to the window and the target. The screen composition calls it in its layer order.
void draw_message_window(const Engine& engine, Surface& target, const ScreenRect& dirty);
// The composition's message-window layer: the window while it is drawn.
void compose_message_window(Engine& engine, Surface& target, const ScreenRect& area);
// Display commands hide the window before they change the picture; `erasetextwindow 2` spares it
// for the standing-image commands.
void message_window_before_display_change(Engine& engine, DisplayChange change);
// The window's area widened by two pixels right and below (where shadows can reach).
ScreenRect window_area(const Engine& engine);

// Hides the window when it is shown and erasing is on.
void erase_window(Engine& engine);
// Like erase_window with erasing forced on for this call (`textoff`, `setwindow`).
void erase_window_forced(Engine& engine);
// Shows a hidden window before the first character of a page.
void show_window(Engine& engine);
// Starts a new page: cursor home, buttons cleared, text layer emptied, the requested face taken,
// and a shown window recomposed.
void text_reset(Engine& engine);
// The page part of a text reset alone: cursor home, buttons cleared, text layer emptied.
void clear_page(Engine& engine);
// The text layer emptied, at the screen's size.
void empty_text_layer(Engine& engine);

} // namespace velmor
