// The text walk shared by the pipeline and the page redraw: one line laid out and drawn, and the
// points at which the live pipeline waits, pauses and assigns.
#pragma once

#include "text/text_state.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace velmor {

struct Engine;
struct Surface;
struct Walk;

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
    Surface* screen; // glyphs are blended here as well as into the text layer; null: the layer only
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

    Walk(Engine& engine, std::string_view line, WalkDriver& d, Surface* target)
        : e(engine), s(line), driver(d), screen(target) {}
    char at(size_t k) const { return k < s.size() ? s[k] : '\0'; }
    // Digits at i, consumed; the value wraps like every script number.
    int32_t digits();
};

// Lays out and draws one line from the text cursor on, and ends it the way a text line ends.
void lay_out_line(Engine& engine, std::string_view line, WalkDriver& driver, Surface* screen);

} // namespace velmor
