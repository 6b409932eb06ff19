// The text walk shared by the pipeline, the page redraw and text sprites: one line laid out and
// drawn, and the points at which the live pipeline waits, pauses and assigns.
#pragma once

#include "text/text_state.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velmor {

struct Coverage;
struct Engine;
struct Surface;
struct TextLayer;
struct Walk;

// Where a walk draws: the layer that keeps the text (coverage and colour) and, when given, the
// screen the glyphs are blended onto as they are drawn. Both are clipped to the smaller of the
// two, and a character cell must fit inside it.
struct TextTarget {
    TextLayer& layer;
    Surface* screen = nullptr;
};

// What happens at the walk's timing points. The base does nothing there: a redraw lays the page
// out with no waits, no pauses, no assignments and nothing presented.
class WalkDriver {
public:
    virtual ~WalkDriver() = default;
    // Around each glyph (the live pipeline shows it and waits the text speed).
    virtual void before_glyph(Walk&) {}
    virtual void after_glyph(Walk&) {}
    // "@", or a click character with lines to spare.
    virtual void line_wait(Walk&) {}
    // "\", or a click character near the page's end: true when the page is cleared now.
    virtual bool page_wait(Walk&) { return true; }
    // Clears the page for the next one: the page state, the text layer and the requested face.
    virtual void new_page(Walk&);
    // Before the automatic wait of a click character.
    virtual void before_click_character_wait(Walk&) {}
    // "!w" (not interruptible) and "!d".
    virtual void pause(Walk&, int32_t /*ms*/, bool /*interruptible*/) {}
    // One item of a "{...}" list.
    virtual void assign_number(Walk&, int32_t /*n*/, int32_t /*value*/) {}
    virtual void assign_string(Walk&, int32_t /*n*/, std::string /*text*/) {}
    // Whether the end of the line moves the cursor to the next one (a text sprite's text is
    // the whole picture: it ends where it stops).
    virtual bool ends_line(Walk&) { return true; }
    // The line is laid out.
    virtual void line_done(Walk&) {}
    // The text is read now, so the backlog keeps what is laid out (a redraw keeps nothing).
    virtual bool records() const { return false; }
};

// One text line on its way to the window.
struct Walk {
    Engine& e;
    std::string_view s;
    WalkDriver& driver;
    TextTarget target;
    size_t i = 0;
    int32_t x = 0, y = 0;
    bool instant = false; // the text speed is 0
    bool drew = false;
    bool ruby_line = false;
    bool page_cleared = false; // a "\" cleared the page and nothing was drawn since
    bool no_line_end = false;  // the line ended in "/"
    bool no_click = false;     // "_": the next character makes no click-character wait
    bool stop = false;         // the rest of the line is dropped
    uint32_t colour = 0xffffff;

    int ruby_state = 0; // 0 outside, 1 base, 2 ruby text
    size_t ruby_begin = 0, ruby_end = 0;
    int32_t group_x = 0, group_y = 0, excess = 0, base_units = 0;
    bool in_button = false;
    TextButton button;

    Walk(Engine& engine, std::string_view line, WalkDriver& d, TextTarget where)
        : e(engine), s(line), driver(d), target(where) {}
    char at(size_t k) const { return k < s.size() ? s[k] : '\0'; }
    // Digits at i, consumed; the value wraps like every script number.
    int32_t digits();
};

// A string as the glyph renderer draws it: a full-width character per unit, or two single-byte
// characters side by side (one alone before a full-width character or at the end).
std::vector<std::string_view> glyph_units(std::string_view text);

// A two-byte unit's coverage cell in the window's face, glyph size and weight (the renderer of
// choice lists and menus, which draws strings without the walk's inline controls).
const Coverage& window_glyph(Engine& engine, std::string_view unit);
// Blends a coverage cell into the text layer only: the composition adds the window's shadow.
void blend_into_text_layer(Engine& engine, const Coverage& cell, int x, int y, uint32_t colour);

// Lays out and draws one line from the text cursor on, and ends it the way a text line ends.
void lay_out_line(Engine& engine, std::string_view line, WalkDriver& driver, TextTarget target);

} // namespace velmor
