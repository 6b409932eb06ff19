// The button table, the button wait with its hit test, highlight and keys, the event wait, and the
// sprite command strings that extended buttons, event buttons and `spstr` run.
#include "input/buttons.h"

#include "core/cp932.h"
#include "core/engine.h"
#include "core/error_report.h"
#include "core/pump.h"
#include "graphics/composition.h"
#include "graphics/screenshot.h"
#include "graphics/sprites.h"
#include "input/waits.h"
#include "save/persistence.h"
#include "sound/sound.h"
#include "text/message_window.h"
#include "text/text_output.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

namespace velmor {
namespace {

// Lets the player choose among buttons on screen and turns a click, key, wheel step or timeout
// into one result: a number from the button wait, a word from the event wait. The table is filled
// first; each wait then repaints the screen, clears old clicks and loops over the message pump,
// testing the pointer and swapping the highlight. Sprite and text highlights go through the dirty
// area, while rectangle buttons are copied straight into the window buffer and listed in
// `highlight_areas` until presented. Both waits share the click flags and the skip and auto modes
// in `engine.input` with the pump.
int32_t elapsed(uint32_t now, uint32_t since) {
    // Unsigned subtraction wraps, so a start of 0xFFFFFFF0 and a now of 0x10 give 32 ms across the
    // clock's rollover. Spans must stay under 2^31 ms, or the result turns negative.
    return static_cast<int32_t>(now - since);
}

// ---- sprite command strings

struct SpriteCommand {
    char op = 0; // 'C', 'M', 'P' or 'S'
    // The meaning depends on `op`: C hides sprites a to b, M puts sprite a at (b, c), P shows cell
    // b of sprite a, and S plays `file` as effect a.
    int32_t a = 0, b = 0, c = 0;
    std::string file;
};

// Reads a string in one forward pass, with no separator needed between commands: "C10-12P3,1"
// gives C with a=10, b=12, then P with a=3, b=1. Blanks may stand between tokens but not inside a
// run of digits.
class CommandParser {
public:
    // Only a view is kept, so the text must outlive the parser.
    explicit CommandParser(std::string_view s) : s_(s) {}

    // Stops at the first error and returns false, with the commands read before it left in `out`.
    // An empty or blank string is valid and gives no commands.
    bool parse(std::vector<SpriteCommand>& out) {
        for (;;) {
            blanks();
            if (i_ >= s_.size()) return true;
            SpriteCommand cmd;
            // Small letters are accepted too. The cast to unsigned char matters because toupper is
            // undefined for the negative values that bytes above 0x7F can have.
            cmd.op = static_cast<char>(std::toupper(static_cast<unsigned char>(s_[i_++])));
            switch (cmd.op) {
            case 'C':
                if (!sprite(cmd.a)) return false;
                // A lone "C5" becomes the range 5 to 5, so the runner needs a single loop. "C5-3"
                // is refused because the range runs backwards.
                cmd.b = cmd.a;
                if (take('-') && (!sprite(cmd.b) || cmd.b < cmd.a)) return false;
                break;
            case 'M':
                // Only the sprite number is range-checked; the position may be negative, as in
                // "M3,-20,40", to put a sprite partly off the screen.
                if (!sprite(cmd.a) || !take(',') || !number(cmd.b) || !take(',') || !number(cmd.c))
                    return false;
                break;
            case 'P':
                if (!sprite(cmd.a)) return false;
                // Without a comma the cell stays 0, so "P7" means the first cell of sprite 7.
                if (take(',') && (!number(cmd.b) || cmd.b < 0)) return false;
                break;
            case 'S':
                if (!number(cmd.a) || cmd.a < 0 || cmd.a >= 198 || !take(',') || !take('(')) return false;
                // Everything up to the closing parenthesis is the file name, blanks included.
                // "S1,()" is valid and leaves the name empty, which the runner takes as a stop.
                while (i_ < s_.size() && s_[i_] != ')') {
                    // A two-byte character is copied as a pair, so its second byte is never
                    // compared with the parenthesis. The size check covers a string cut off after
                    // a lead byte.
                    const bool lead = is_lead_byte(static_cast<unsigned char>(s_[i_]));
                    cmd.file += s_[i_++];
                    if (lead && i_ < s_.size()) cmd.file += s_[i_++];
                }
                if (!take(')')) return false;
                break;
            default:
                return false;
            }
            out.push_back(std::move(cmd));
        }
    }

private:
    void blanks() {
        while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t')) ++i_;
    }
    // Skips blanks first and consumes the character only on a match, so callers can try an
    // optional token and go on from the same place.
    bool take(char c) {
        blanks();
        if (i_ >= s_.size() || s_[i_] != c) return false;
        ++i_;
        return true;
    }
    // Writes `v` only on success. The sign may be separated from the digits by blanks.
    bool number(int32_t& v) {
        blanks();
        bool negative = take('-');
        blanks();
        size_t start = i_;
        int64_t n = 0;
        while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') {
            n = n * 10 + (s_[i_++] - '0');
            // Checked after each digit, so the 64-bit sum cannot overflow however long the digits
            // run. The limit applies to the magnitude, so -2147483648 is refused although it would
            // fit.
            if (n > std::numeric_limits<int32_t>::max()) return false;
        }
        if (i_ == start) return false;
        v = static_cast<int32_t>(negative ? -n : n);
        return true;
    }
    // On false, `v` may already hold the out-of-range number, so callers must not use it.
    bool sprite(int32_t& v) { return number(v) && v >= 0 && v < sprite_count; }

    std::string_view s_;
    size_t i_ = 0;
};

// Shows or hides a defined sprite, moving it or changing its cell, and marks both places dirty.
void change_sprite(Engine& engine, int32_t n, int32_t visible, const int32_t* x, const int32_t* y,
                   const int32_t* cell) {
    // The index is not checked here: callers pass numbers that the parser or `button_sprite` has
    // already held within the sprite table.
    Sprite& s = engine.sprites.table[static_cast<size_t>(n)];
    if (!s.defined()) return;
    // The old place must be marked before x, y or the cell change, since `sprite_rect` reads the
    // current fields; otherwise the old picture would stay on the screen.
    if (s.visible) add_dirty(engine, sprite_rect(s));
    s.visible = visible;
    if (x) s.x = *x;
    if (y) s.y = *y;
    // The animation clock restarts only on a real change, so running the same command again does
    // not throw a playing animation back to its start.
    if (cell && s.image.current_cell != *cell) {
        s.image.current_cell = *cell;
        s.image.animation_start = engine.platform.now_ms();
    }
    if (s.visible) add_dirty(engine, sprite_rect(s));
}

// ---- the button image and the table

void free_button_image(ButtonState& b) {
    b.image.release();
    b.image24.release();
}

// The sprite of a sprite or extended button, when it is loaded.
Sprite* button_sprite(Engine& engine, const Button& button) {
    const int32_t n = button.sprite();
    if (n < 0 || n >= sprite_count) return nullptr;
    Sprite& s = engine.sprites.table[static_cast<size_t>(n)];
    // Null means there is nothing to draw. Drawing code then skips the button, while `entry_hit`
    // falls back to its plain rectangle.
    return s.defined() && s.image.has_picture() ? &s : nullptr;
}

// Whether the sprite's pixel at offset (dx, dy) of its cell counts as transparent.
bool transparent_pixel(const Sprite& s, int dx, int dy) {
    const ImageRecord& im = s.image;
    const Surface& pic = *im.surface;
    // Pictures of other depths cannot be read by the code below, so they count as solid, as do
    // those drawn without transparency.
    if ((pic.bits != 24 && pic.bits != 8) || im.mode == Transparency::Copy) return false;
    // A cell past the end counts as the last: 5 of 3 cells becomes 2. The inner max keeps the
    // upper bound at 0 or more when there are no cells, as std::clamp requires.
    const int cell = std::clamp(im.current_cell, 0, std::max(im.cell_count - 1, 0));
    // Cells lie side by side: with a cell width of 40, cell 2 and dx 5 give column 85.
    const int col = cell * im.cell_width() + dx;
    if (dy < 0 || dy >= pic.height || col < 0 || col >= pic.width) return true;
    const int bpp = pic.bits / 8;
    // Packs 24-bit pixels with the first byte lowest, the same layout as the key built below. An
    // 8-bit pixel gives its bare palette index.
    auto pixel = [&](int x, int y) {
        const uint8_t* p = pic.row(y) + static_cast<size_t>(x) * bpp;
        return bpp == 1 ? uint32_t{p[0]} : uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16;
    };
    switch (im.mode) {
    case Transparency::Alpha: {
        // The right half of each cell holds the mask for the left half: with a cell width of 80,
        // the mask for column 5 is at column 45. High mask values are transparent, so 241 misses
        // and 240 still hits.
        const int mx = col + im.cell_width() / 2;
        if (mx >= pic.width) return true;
        return (pixel(mx, dy) & 0xff) > 240;
    }
    case Transparency::LeftUp:
        // The reference is the corner of the whole picture, not of the current cell, so every cell
        // shares one transparent colour.
        return pixel(col, dy) == pixel(0, 0);
    case Transparency::RightUp:
        return pixel(col, dy) == pixel(pic.width - 1, 0);
    case Transparency::KeyColor: {
        // With 8 bits the palette index is compared, not the colour behind it.
        if (bpp == 1) return pixel(col, dy) == static_cast<uint32_t>(im.key_index);
        const uint32_t key = static_cast<uint32_t>(im.key_blue & 0xff) |
                             static_cast<uint32_t>(im.key_green & 0xff) << 8 |
                             static_cast<uint32_t>(im.key_red & 0xff) << 16;
        return pixel(col, dy) == key;
    }
    case Transparency::Copy:
        break;
    }
    return false;
}

// The cheap rectangle test comes first, and a picture is read only when the setting asks for it
// and the button has a sprite.
bool entry_hit(Engine& engine, const Button& button, int px, int py) {
    if (!button.contains(px, py)) return false;
    if (!engine.buttons.settings.transparent_hit) return true;
    const ButtonKind kind = button.kind();
    if (kind != ButtonKind::Sprite && kind != ButtonKind::Extended) return true;
    const Sprite* s = button_sprite(engine, button);
    // Offsets are taken from the button's corner, not the sprite's, so the pixel test relies on
    // the two coinciding.
    return !s || !transparent_pixel(*s, px - button.x, py - button.y);
}

bool text_button_hit(const Engine& engine, const TextButton& t, int px, int py) {
    const MessageWindow& w = engine.message_window;
    // An end left of the start marks a text that wraps onto the next line. With start_x 300, end_x
    // 120, text_left 50, start_y 100 and pitch_y 30, it answers right of 300 at y 100 to 129, then
    // from x 51 to 120 at y 130 to 159.
    if (t.end_x >= t.start_x) // on one line
        return t.start_x < px && px < t.end_x && t.start_y <= py && py < t.start_y + w.pitch_y;
    const int line_end = w.text_left + w.pitch_x * engine.text.chars_per_line;
    if (t.start_y <= py && py < t.start_y + w.pitch_y) return px > t.start_x && px <= line_end;
    const int next = t.start_y + w.pitch_y;
    return next <= py && py < next + w.pitch_y && px > w.text_left && px <= t.end_x;
}

// The text layer's pixels of a text button drawn in `from` take the colour `to`.
void recolour_text_button(Engine& engine, const TextButton& t, uint32_t from, uint32_t to) {
    TextLayer& layer = engine.text_layer;
    // The test for equal colours saves a pass over the pixels that would change nothing.
    if (layer.width <= 0 || from == to) return;
    const MessageWindow& w = engine.message_window;
    const auto& mul = mul_table();
    auto band = [&](int x0, int x1, int y0) {
        x0 = std::max(x0, 0);
        x1 = std::min(x1, layer.width - 1);
        const int y1 = std::min(y0 + w.pitch_y - 1, layer.height - 1);
        for (int y = std::max(y0, 0); y <= y1; ++y) {
            uint8_t* row = layer.colour.row(y);
            for (int x = x0; x <= x1; ++x) {
                const uint8_t a = layer.at(x, y);
                if (!a) continue;
                uint8_t* p = row + 3 * x;
                // Layer colours are stored scaled by each pixel's coverage, so the old colour is
                // scaled the same way before comparing. Only exact matches change, which leaves
                // other text inside the band alone and keeps smoothed edges smooth.
                if (p[0] != mul[a][from & 0xff] || p[1] != mul[a][(from >> 8) & 0xff] ||
                    p[2] != mul[a][(from >> 16) & 0xff])
                    continue;
                p[0] = mul[a][to & 0xff];
                p[1] = mul[a][(to >> 8) & 0xff];
                p[2] = mul[a][(to >> 16) & 0xff];
            }
        }
        add_dirty(engine, Rect{x0, y0, x1, y1});
    };
    if (t.end_x >= t.start_x) {
        band(t.start_x, t.end_x, t.start_y);
    } else {
        // A wrapped text needs two bands: from its start to the end of the line, then from the
        // left margin to its end one line lower.
        band(t.start_x, w.text_left + w.pitch_x * engine.text.chars_per_line, t.start_y);
        band(w.text_left, t.end_x, t.start_y + w.pitch_y);
    }
}

void draw_text_button(Engine& engine, size_t index, bool on) {
    // The hover keeps an index, not a pointer, so it is checked against the current list before
    // use.
    if (index >= engine.text.buttons.size()) return;
    const TextButton& t = engine.text.buttons[index];
    const MessageWindow& w = engine.message_window;
    // The old colour is the one of the opposite state. If the text already has the wanted colour,
    // no pixel matches and the picture stays as it is.
    recolour_text_button(engine, t, on ? w.link_color_normal : w.link_color_hover,
                         on ? w.link_color_hover : w.link_color_normal);
    ButtonState& b = engine.buttons;
    // The default commands run on both changes and before the button's own, so they undo what
    // another button showed without undoing this one's.
    if (!b.settings.default_extended.empty()) run_sprite_commands(engine, b.settings.default_extended);
    if (on) {
        auto it = b.text_extended.find(t.number);
        if (it != b.text_extended.end()) run_sprite_commands(engine, it->second);
    }
}

// Rectangle buttons: the hover picture onto the window buffer, or the clean screen back; also
// onto `kept` (the kept frame, laid out as the window buffer) in the same pass when given.
void draw_rectangle_button(Engine& engine, const Button& button, bool on, uint8_t* kept = nullptr) {
    ButtonState& b = engine.buttons;
    Surface& display = engine.graphics.display;
    if (display.empty()) return;
    // Highlighting reads the button picture at the button's source position; restoring reads the
    // composed screen at the button's own place.
    const Surface& src = on ? b.image24 : engine.graphics.composition;
    if (src.empty()) return; // a button without an image highlights nothing
    // Source and destination rectangles clipped together to the picture and to the screen.
    int sx = on ? button.source_x : button.x, sy = on ? button.source_y : button.y;
    int dx = button.x, dy = button.y, w = button.width, h = button.height;
    // Handles one axis, moving both starts together so the pictures stay aligned. With s=20, d=-10
    // and n=50 the result is s=30, d=0 and n=40; the end is then cut to whichever picture is
    // shorter.
    auto clip = [&](int& s, int& d, int& n, int src_size, int dst_size) {
        if (s < 0) n += s, d -= s, s = 0;
        if (d < 0) n += d, s -= d, d = 0;
        n = std::min({n, src_size - s, dst_size - d});
    };
    clip(sx, dx, w, src.width, display.width);
    clip(sy, dy, h, src.height, display.height);
    // Must come before the row lookups and the conversion to size_t, where a negative width would
    // become a huge byte count.
    if (w <= 0 || h <= 0) return;
    // Rows lie bottom-up: each next one a stride lower in memory.
    uint8_t* const to = display.pixels.data();
    const uint8_t* const from = src.pixels.data();
    // Offsets are used instead of moving pointers because the step after the last row may go below
    // the start: an unsigned offset just wraps, while such a pointer would be undefined.
    size_t to_at = static_cast<size_t>(display.row(dy) - to) + static_cast<size_t>(dx) * 3;
    size_t from_at = static_cast<size_t>(src.row(sy) - from) + static_cast<size_t>(sx) * 3;
    const size_t n = static_cast<size_t>(w) * 3, to_step = static_cast<size_t>(display.stride),
                 from_step = static_cast<size_t>(src.stride);
    if (kept)
        for (int j = 0; j < h; ++j, to_at -= to_step, from_at -= from_step) {
            // The same offset serves both targets, which is why `kept` must have exactly the
            // window buffer's layout.
            std::memcpy(to + to_at, from + from_at, n);
            std::memcpy(kept + to_at, from + from_at, n);
        }
    else
        for (int j = 0; j < h; ++j, to_at -= to_step, from_at -= from_step)
            std::memcpy(to + to_at, from + from_at, n);
    // Apart, not united: the old and the new button may lie far from each other.
    b.highlight_areas.push_back(Rect{dx, dy, dx + w - 1, dy + h - 1});
}

// Restores what the previous wait or choice highlighted, for a fresh wait.
void draw_all_normal(Engine& engine) {
    ButtonState& b = engine.buttons;
    for (const Button& button : b.table) {
        switch (button.kind()) {
        case ButtonKind::Sprite:
        case ButtonKind::Extended: {
            Sprite* s = button_sprite(engine, button);
            if (s) {
                const int32_t cell = 0;
                // Shows the sprite even if it was hidden, unlike `draw_button`, which keeps its
                // visibility.
                change_sprite(engine, button.sprite(), 1, nullptr, nullptr, &cell);
            }
            break;
        }
        case ButtonKind::String:
            if (b.draw_string_button) b.draw_string_button(engine, button.string_index(), false);
            break;
        // Nothing to undo here: rectangle highlights are not part of the composed screen, and the
        // wait repaints the full screen right afterwards.
        case ButtonKind::Rectangle:
            break;
        }
    }
    if (!b.settings.text_buttons_enabled) return;
    bool extended = false;
    const MessageWindow& w = engine.message_window;
    for (const TextButton& t : engine.text.buttons) {
        recolour_text_button(engine, t, w.link_color_hover, w.link_color_normal);
        extended = extended || b.text_extended.count(t.number) != 0;
    }
    // Run once after the loop rather than per text, and only when some text button has commands of
    // its own to undo.
    if (extended && !b.settings.default_extended.empty())
        run_sprite_commands(engine, b.settings.default_extended);
}

// Queues a move at the pointer's present place, so the wait's move branch finds a button under a
// mouse that is lying still.
void post_pointer(Engine& engine) {
    int px = 0, py = 0;
    engine.platform.pointer_position(px, py);
    Event ev;
    ev.type = EventType::MouseMove;
    ev.x = px;
    ev.y = py;
    engine.platform.post_event(ev);
}

// Looks through the queue without taking anything out: the callback notes a match but always
// answers false, so each event stays.
bool pending_match(Engine& engine, bool (*match)(const Event&)) {
    bool found = false;
    engine.platform.remove_pending_events(
        [&](const Event& ev) {
            found = found || match(ev);
            return false;
        },
        std::numeric_limits<size_t>::max());
    return found;
}

bool is_release(const Event& ev) {
    return ev.type == EventType::ButtonUp && ev.button != MouseButton::Middle;
}

void discard(Engine& engine, bool (*match)(const Event&)) {
    engine.platform.remove_pending_events([&](const Event& ev) { return match(ev); },
                                          std::numeric_limits<size_t>::max());
}

// The count is taken once, so events that arrive while these are handled wait for the main loop
// and cannot keep this one running.
void handle_pending(Engine& engine) {
    for (size_t n = engine.platform.pending_events(); n > 0 && !engine.core.closing; --n) pump_once(engine);
}

// Keys count only while the window has the focus, so typing in another program does not answer a
// wait.
bool key(Engine& engine, Key k) {
    return engine.window.foreground && engine.platform.key_down(k);
}

// After a reported key: until it is released or 125 ms passed, then its typed characters dropped.
void wait_key_release(Engine& engine, Key k) {
    // The time limit keeps a key that stays down from blocking the caller; a held key is therefore
    // reported again by a later wait.
    const uint32_t start = engine.platform.now_ms();
    while (engine.platform.key_down(k) && elapsed(engine.platform.now_ms(), start) < 125 &&
           !engine.core.closing)
        pump_after_pause(engine);
    discard(engine, [](const Event& ev) { return ev.type == EventType::Char; });
}

// The key the button wait reports now, and its code; Key::None when none.
Key reported_key(Engine& engine, bool enter_armed, int32_t& code) {
    const ButtonState& b = engine.buttons;
    const ButtonKeyEnables& k = b.settings.keys;
    struct Row {
        bool on;
        Key key;
        int32_t code;
    };
    // The order is the priority: when several enabled keys are down, the first row wins, so Escape
    // beats Space. `page_up` alone enables Page Up without Page Down.
    const Row rows[] = {
        {b.use_esc_space, Key::Escape, -10},
        {b.use_esc_space && !b.settings.space_not_reported, Key::Space, -11},
        {k.page || k.page_up, Key::PageUp, -12},
        {k.page, Key::PageDown, -13},
        {k.enter && enter_armed, Key::Return, -19},
        {k.tab, Key::Tab, -20},
        {k.cursor, Key::Up, -40},
        {k.cursor, Key::Right, -41},
        {k.cursor, Key::Down, -42},
        {k.cursor, Key::Left, -43},
        {k.insert, Key::Insert, -50},
        {k.zxc, static_cast<Key>('Z'), -51},
        {k.zxc, static_cast<Key>('X'), -52},
        {k.zxc, static_cast<Key>('C'), -53},
    };
    for (const Row& r : rows)
        if (r.on && key(engine, r.key)) {
            code = r.code;
            return r.key;
        }
    if (k.function)
        for (int i = 0; i < 12; ++i) {
            // Relies on the function keys having consecutive values; F1 gives -21 and F12 gives
            // -32.
            const Key f = static_cast<Key>(static_cast<int>(Key::F1) + i);
            if (key(engine, f)) {
                code = -21 - i;
                return f;
            }
        }
    return Key::None;
}

} // namespace

// ---- table and settings

void buttons_load_defaults(Engine& engine) {
    // The setup part is reset only here; `buttons_game_reset` leaves it alone and clears the rest.
    engine.buttons.setup() = ButtonSetup{};
    buttons_game_reset(engine);
}

void buttons_game_reset(Engine& engine) {
    ButtonState& b = engine.buttons;
    b.table.clear();
    b.settings = ButtonWaitSettings{};
    b.results = ButtonWaitResults{};
    b.text_extended.clear();
    b.events = EventButtonSet{};
    free_button_image(b);
}

// Starts a new set of buttons. Unlike `buttons_game_reset`, it keeps the last results, the text
// buttons' commands, the event buttons and the loaded picture.
void reset_button_table(Engine& engine) {
    ButtonState& b = engine.buttons;
    b.table.clear();
    b.settings = ButtonWaitSettings{};
    b.settings.text_buttons_enabled = true;
    // The window procedure's Enter and F10 rules follow the wait's key enables.
    engine.input.get_enter = false;
    engine.input.get_function = false;
}

void add_button(Engine& engine, const Button& button) {
    ButtonState& b = engine.buttons;
    if (b.table.size() >= max_buttons)
        report_error(engine, SJ("エラー"),
                     SJ("ボタン定義がオーバーフローしました。btndef命令は適切に使われていますか？"));
    // Edges are computed on a copy, so the caller's button is unchanged and need not have them
    // set.
    Button entry = button;
    set_button_edges(entry);
    b.table.push_back(std::move(entry));
}

// Edges are inclusive: x 10 with width 5 gives right 14, and width 0 gives an edge left of x. They
// are stored, so this must run again after the position or size changes.
void set_button_edges(Button& button) {
    // The sum is made in 64 bits and clamped: x 2147483640 with width 100 gives 2147483647 instead
    // of overflowing to a negative edge.
    button.right =
        static_cast<int32_t>(std::clamp<int64_t>(int64_t{button.x} + button.width - 1, INT32_MIN, INT32_MAX));
    button.bottom =
        static_cast<int32_t>(std::clamp<int64_t>(int64_t{button.y} + button.height - 1, INT32_MIN, INT32_MAX));
}

// ---- hit test, highlight, navigation

ButtonHover hit_test(Engine& engine, int px, int py) {
    const ButtonState& b = engine.buttons;
    const int32_t mask = b.settings.mask_number;
    const Button* const first = b.table.data();
    // Goes from the last entry to the first, so where buttons overlap the one added later answers.
    // An empty table skips the loop.
    for (const Button* e = first + b.table.size(); e != first;) {
        const Button& button = *--e;
        // Buttons numbered at or below the mask do not answer, and a button beneath them can.
        if (button.number > mask && entry_hit(engine, button, px, py))
            return {ButtonHover::Kind::Entry, static_cast<size_t>(e - first), button.number};
    }
    // Text buttons are tried only when no table entry answered, so a table button on top of the
    // text wins. Among themselves the first match wins.
    if (b.settings.text_buttons_enabled) {
        const auto& texts = engine.text.buttons;
        for (size_t i = 0; i < texts.size(); ++i)
            if (texts[i].number > mask && text_button_hit(engine, texts[i], px, py))
                return {ButtonHover::Kind::Text, i, texts[i].number};
    }
    return {};
}

// Changes the pictures but does not put them on the screen; `show_buttons` must follow.
void draw_button(Engine& engine, const ButtonHover& hover, bool on) {
    ButtonState& b = engine.buttons;
    if (hover.kind == ButtonHover::Kind::Text) {
        draw_text_button(engine, hover.index, on);
        return;
    }
    if (hover.kind != ButtonHover::Kind::Entry || hover.index >= b.table.size()) return;
    const Button& button = b.table[hover.index];
    switch (button.kind()) {
    case ButtonKind::Rectangle:
        draw_rectangle_button(engine, button, on);
        break;
    case ButtonKind::Sprite:
    case ButtonKind::Extended: {
        Sprite* s = button_sprite(engine, button);
        if (s) {
            // The second cell is the highlight. A sprite with a single cell stays on cell 0, so
            // hovering does not change its picture.
            const int32_t cell = on && s->image.cell_count > 1 ? 1 : 0;
            // Passes the current visibility on, so hovering never brings back a sprite that was
            // hidden during the wait.
            change_sprite(engine, button.sprite(), s->visible, nullptr, nullptr, &cell);
        }
        if (button.kind() == ButtonKind::Extended) {
            // The defaults come first and the button's own commands after them, so where both
            // touch a sprite the button's own have the last word.
            if (!b.settings.default_extended.empty())
                run_sprite_commands(engine, b.settings.default_extended);
            if (on) run_sprite_commands(engine, button.extended);
        }
        break;
    }
    case ButtonKind::String:
        if (b.draw_string_button) b.draw_string_button(engine, button.string_index(), on);
        break;
    }
}

void show_buttons(Engine& engine) {
    if (!engine.graphics.dirty.empty()) {
        // Taken by value, so the effect gets the same area even if the refresh changes `dirty`.
        const Rect area = engine.graphics.dirty;
        refresh(engine, area);
        run_effect(engine, 1, 0, {}, area);
    }
    ButtonState& b = engine.buttons;
    for (const Rect& r : b.highlight_areas) present_display(engine, r);
    // Emptying the list also lets the next `move_highlight` take its direct path, which requires
    // that no area is waiting.
    b.highlight_areas.clear();
}

void move_highlight(Engine& engine, ButtonHover& hover, const ButtonHover& now) {
    ButtonState& b = engine.buttons;
    // With nothing dirty or unshown waiting and a rectangle entry (or nothing) on both sides, the
    // change is the two copies alone.
    bool plain = engine.graphics.dirty.empty() && b.highlight_areas.empty();
    // Also clears `plain` for any other kind of button or a stale index, so both calls must come
    // before `kept` is chosen.
    auto rectangle = [&](const ButtonHover& h) -> const Button* {
        if (h.kind == ButtonHover::Kind::None) return nullptr;
        if (h.kind == ButtonHover::Kind::Entry && h.index < b.table.size() &&
            b.table[h.index].kind() == ButtonKind::Rectangle)
            return &b.table[h.index];
        plain = false;
        return nullptr;
    };
    const Button* before = rectangle(hover);
    const Button* after = rectangle(now);
    Surface& display = engine.graphics.display;
    // Then each copy goes onto the window buffer and the kept frame in one pass, and the presents
    // have nothing left to copy.
    uint8_t* kept = plain ? kept_frame_like(engine, display.view()) : nullptr;
    // The general path: the old button is restored fully before the new one is drawn, then both
    // changes are shown together.
    if (!kept) {
        draw_button(engine, hover, false);
        hover = now;
        draw_button(engine, hover, true);
        show_buttons(engine);
        return;
    }
    // Restoring first matters where the two buttons overlap; the other way round, the clean screen
    // would wipe part of the new highlight.
    if (before) draw_rectangle_button(engine, *before, false, kept);
    hover = now;
    if (after) draw_rectangle_button(engine, *after, true, kept);
    for (const Rect& r : b.highlight_areas) {
        FrameView frame = display.view();
        frame.changed = frame_area(r);
        present_kept_frame(engine, frame);
    }
    b.highlight_areas.clear();
}

// Only computes where the pointer should go; the caller moves it. Returns false just when no
// button can be reached.
bool neighbour_button(Engine& engine, int px, int py, int step, int& tx, int& ty) {
    const ButtonState& b = engine.buttons;
    const ButtonHover here = hit_test(engine, px, py);
    std::vector<size_t> usable;
    // Collects reachable entries in table order, which is also the order of stepping. Masked
    // buttons are left out because `hit_test` would not answer for them.
    for (size_t i = 0; i < b.table.size(); ++i)
        if (b.table[i].x >= 0 && b.table[i].y >= 0 && b.table[i].x < 999 &&
            b.table[i].number > b.settings.mask_number)
            usable.push_back(i);
    if (usable.empty()) return false;
    size_t pos = 0;
    if (here.kind == ButtonHover::Kind::Entry) {
        auto it = std::find(usable.begin(), usable.end(), here.index);
        const size_t at = it == usable.end() ? 0 : static_cast<size_t>(it - usable.begin());
        // Adding the size first lets the unsigned sum step back past zero: with 3 buttons, from
        // position 0 with step -1, (0 + 3 - 1) % 3 gives 2, the last one.
        pos = (at + usable.size() + static_cast<size_t>(step < 0 ? -1 : 1)) % usable.size();
    } else {
        // With no table button under the pointer, stepping back starts at the last button and
        // stepping forward at the first.
        pos = step < 0 ? usable.size() - 1 : 0;
    }
    const size_t index = usable[pos];
    const Button& target = b.table[index];
    tx = target.x + target.width / 2;
    ty = target.y + target.height / 2;
    // The index is compared too, so a button lying on top of the target does not count as an
    // answer.
    auto answers = [&](int x, int y) {
        const ButtonHover h = hit_test(engine, x, y);
        return h.kind == ButtonHover::Kind::Entry && h.index == index;
    };
    if (answers(tx, ty)) return true;
    // The centre is covered by a later button or transparent: the first point, row by row, where
    // the button answers (on a coarse grid, so a large button costs little).
    const int step_x = std::max(1, target.width / 32), step_y = std::max(1, target.height / 32);
    for (int y = 0; y < target.height; y += step_y)
        for (int x = 0; x < target.width; x += step_x)
            if (answers(target.x + x, target.y + y)) {
                tx = target.x + x;
                ty = target.y + y;
                return true;
            }
    // No probe answered, so tx and ty still hold the centre.
    return true;
}

// ---- the button wait

int32_t button_wait(Engine& engine, ButtonWaitMode mode) {
    ButtonState& b = engine.buttons;
    ButtonWaitSettings& s = b.settings;
    InputState& in = engine.input;
    const bool text_mode = mode == ButtonWaitMode::Text;
    const bool selection = mode == ButtonWaitMode::Selection;

    if (!engine.message_window.no_erase_at_button_wait && mode == ButtonWaitMode::Plain) erase_window(engine);
    // A choice ends skipping, so fast-forward does not run on past it; a text wait keeps the mode,
    // since skipping is meant to pass it.
    if (!text_mode) in.skip_mode = 0;
    if (selection) discard(engine, [](const Event& ev) { return ev.type == EventType::MenuCommand; });
    // A click made before the wait stops auto and skip mode. This must look before the next line
    // throws those releases away.
    if (text_mode && pending_match(engine, is_release)) in.auto_mode = in.skip_mode = 0;
    // Clicks and characters left from before the buttons appeared must not choose one.
    discard(engine, [](const Event& ev) { return is_release(ev) || ev.type == EventType::Char; });
    handle_pending(engine);
    // Cleared after the queue is handled, because handling it may set these flags.
    in.left_clicked = in.right_clicked = 0;

    draw_all_normal(engine);
    refresh(engine, screen_rect(engine));
    run_effect(engine, 1, 0, {}, screen_rect(engine));
    // The full repaint has already covered these areas, so presenting them later would be wasted
    // work.
    b.highlight_areas.clear();

    // Taken after the first drawing, so its duration counts neither as waiting time nor towards
    // the timeout.
    const uint32_t start = engine.platform.now_ms();
    bool by_mouse = false;
    // Exits that report a result go through here so the waiting time is recorded. When the mouse
    // ended a non-selection wait with string buttons, the text is also reset and its page put into
    // the backlog.
    auto finish = [&](int32_t result) {
        b.results.last_wait_time = elapsed(engine.platform.now_ms(), start);
        if (by_mouse && !selection && std::any_of(b.table.begin(), b.table.end(), [](const Button& x) {
                return x.kind() == ButtonKind::String;
            })) {
            text_reset(engine);
            commit_backlog_page(engine);
        }
        return result;
    };
    // While skipping, a text wait returns before the first message is pumped. The automatic click
    // is excepted and still waits its time.
    if (text_mode && ((in.skip_mode && !in.auto_click) || skip_key_held(engine))) return finish(0);
    if (!engine.window.modes.brisk) post_pointer(engine);

    // Remembered so that `skip_off` can report a change in either direction as -60 or -61.
    const int32_t skip0 = in.skip_mode, auto0 = in.auto_mode;
    bool saved = false;
    // An Enter still held from the previous wait does not count until it has been seen released
    // once.
    bool enter_armed = !engine.platform.key_down(Key::Return);
    uint32_t last_step = start;
    bool nav_held = false;
    ButtonHover hover;
    for (;;) {
        const uint32_t now = engine.platform.now_ms();
        if (s.keys.skip_off) {
            if (in.skip_mode != skip0) return finish(-60);
            if (in.auto_mode != auto0) return finish(-61);
        }
        if (engine.core.closing) return finish(0);
        if (text_mode && ((in.skip_mode && !in.auto_click) || skip_key_held(engine))) return finish(0);
        // Saving waits until the player has paused for a second and happens once, so quickly
        // passed waits do not write files.
        if (!saved && elapsed(now, start) >= 1000) {
            write_persistent_files(engine);
            saved = true;
        }
        // A negative timeout never ends the wait. With the voice option set, it ends only when
        // both the time is over and the voice has finished.
        if (s.timeout >= 0 && elapsed(now, start) > s.timeout &&
            (!s.timeout_waits_voice || !voice_playing(engine))) {
            write_persistent_files(engine);
            finish(0);
            // Must follow `finish`, which stores the measured time; a timeout reports exactly the
            // time that was set.
            b.results.last_wait_time = s.timeout;
            // With the wheel in use, -2 already means a turn up, so the timeout takes -5 instead.
            return b.use_wheel ? -5 : -2;
        }
        if (text_mode && in.auto_mode && !voice_playing(engine) &&
            elapsed(now, start) >= automatic_mode_time(engine))
            return finish(0);
        if (text_mode && in.auto_click && elapsed(now, start) >= in.auto_click_time) return finish(0);

        // Called only when no timeout, auto mode or automatic click is set that could end the wait
        // without the player.
        if (s.timeout < 0 && !in.auto_mode && !in.auto_click) engine.platform.awaiting_player();
        // Idle, the wait sleeps in steps of 10 ms until the next thing it waits for is due.
        int64_t due = animation_due_in(engine, now);
        if (!saved) due = std::min<int64_t>(due, 1000 - elapsed(now, start));
        // The extra 1 matches the strict comparison above: with a timeout of 500 and 200 ms gone,
        // the wait is due in 301. While a needed voice plays its end is unknown, so 0 keeps the
        // loop polling.
        if (s.timeout >= 0)
            due = s.timeout_waits_voice && voice_playing(engine)
                      ? 0
                      : std::min<int64_t>(due, int64_t{s.timeout} + 1 - elapsed(now, start));
        if (text_mode && in.auto_mode)
            due = voice_playing(engine) ? 0
                                        : std::min<int64_t>(due, automatic_mode_time(engine) - elapsed(now, start));
        if (text_mode && in.auto_click)
            due = std::min<int64_t>(due, in.auto_click_time - elapsed(now, start));
        // A held arrow key must wake the loop for its next repeat.
        if (nav_held) due = std::min<int64_t>(due, 125 - elapsed(now, last_step));
        const bool handled = pump_or_sleep_until(engine, idle_until(now, due), 10);
        // `last_message` stays set when nothing was handled, so without this check one wheel turn
        // would be acted on again in the next pass.
        const WindowMessage message = handled ? in.last_message : WindowMessage::None;
        if (message == WindowMessage::MouseMove) {
            const int px = in.pointer_x, py = in.pointer_y;
            // The sign picks the side: 400 ends the wait above y 400, and -400 ends it below y
            // 400.
            if ((s.button_area > 0 && py < s.button_area) || (s.button_area < 0 && py > -s.button_area)) {
                by_mouse = true;
                draw_button(engine, hover, false);
                if (!engine.message_window.no_erase_at_button_wait) show_buttons(engine);
                return finish(-4);
            }
            const ButtonHover now_hover = hit_test(engine, px, py);
            if (!(now_hover == hover)) move_highlight(engine, hover, now_hover);
        }

        if (key(engine, Key::Shift) && key(engine, static_cast<Key>('C'))) {
            // The page's text for the player to paste elsewhere.
            engine.platform.set_clipboard_text(cp932_to_utf8(engine.text.page_text) + "\n");
            wait_key_release(engine, static_cast<Key>('C'));
        }
        if (!engine.platform.key_down(Key::Return)) enter_armed = true;
        int32_t code = 0;
        const Key reported = reported_key(engine, enter_armed, code);
        // Escape on a highlighted button only moves the pointer to the set place. With nothing
        // highlighted it falls through and ends the wait with -10.
        if (reported == Key::Escape && s.esc_move && hover.kind != ButtonHover::Kind::None) {
            engine.platform.warp_pointer(s.esc_x, s.esc_y);
            wait_key_release(engine, reported);
        } else if (reported != Key::None) {
            wait_key_release(engine, reported);
            return finish(code);
        }
        // A press moves at once; a held key repeats every 125 ms.
        const bool nav = !s.keys.cursor && (key(engine, Key::Up) || key(engine, Key::Down));
        if (nav && (!nav_held || elapsed(now, last_step) >= 125)) {
            int tx = 0, ty = 0;
            // Only the pointer moves here; the highlight is left to the move branch, so mouse and
            // keys share one path.
            if (neighbour_button(engine, in.pointer_x, in.pointer_y, key(engine, Key::Up) ? -1 : 1, tx, ty))
                engine.platform.warp_pointer(tx, ty);
            last_step = now;
        }
        nav_held = nav;

        // In this mode holding the button down is enough. With -9999 that applies only off the
        // buttons, so a click on a button still goes through the branch below.
        if (s.press_mode != 0 && engine.platform.key_down(Key::LeftButton) &&
            (s.press_mode != -9999 || hover.kind == ButtonHover::Kind::None)) {
            by_mouse = true;
            b.results.button_pressed = true;
            in.left_clicked = 0;
            return finish(hover.kind == ButtonHover::Kind::None ? 0 : hover.number);
        }
        if (in.left_clicked) {
            in.left_clicked = 0;
            by_mouse = true;
            b.results.button_pressed = false;
            // Stores the position in the text button list, while the returned value is the
            // button's number.
            if (hover.kind == ButtonHover::Kind::Text)
                b.results.chosen_text_button = static_cast<int32_t>(hover.index);
            return finish(hover.kind == ButtonHover::Kind::None ? 0 : hover.number);
        }
        if (message == WindowMessage::Wheel && b.use_wheel) {
            by_mouse = true;
            return finish(in.last_wparam > 0 ? -2 : -3);
        }
        if (in.right_clicked) {
            in.right_clicked = 0;
            by_mouse = true;
            return finish(-1);
        }
        // A button numbered inside this range is chosen by pointing at it, without a click.
        if (hover.kind != ButtonHover::Kind::None && s.mouse_over_min <= hover.number &&
            hover.number <= s.mouse_over_max) {
            by_mouse = true;
            return finish(hover.number);
        }
        animation_tick(engine);
    }
}

// ---- the event wait

std::string event_button_wait(Engine& engine) {
    ButtonState& b = engine.buttons;
    EventButtonSet& set = b.events;
    InputState& in = engine.input;
    if (pending_match(engine, is_release)) in.auto_mode = in.skip_mode = 0;
    // A negative start means the clock is not running yet. It is kept in the set, so with start
    // 10000 and timeout 3000, a second wait entered at 12000 still ends just after 13000.
    if (set.start < 0) set.start = engine.platform.now_ms();
    handle_pending(engine);
    refresh(engine, screen_rect(engine));
    run_effect(engine, 1, 0, {}, screen_rect(engine));
    in.left_clicked = in.right_clicked = 0;
    in.wheel_count = 0;
    const uint32_t start = engine.platform.now_ms();
    bool saved = false;
    // Differs from -1, so the first pass runs the normal and default commands even with the
    // pointer on nothing.
    int hovered = -2; // nothing evaluated yet
    // The two arrays run in parallel and must keep the same order and length.
    static const char* const key_names[] = {"SPACE", "RETURN", "CTRL", "UP", "DOWN", "LEFT", "RIGHT"};
    static const Key named_keys[] = {Key::Space, Key::Return, Key::Ctrl, Key::Up,
                                     Key::Down,  Key::Left,   Key::Right};
    for (;;) {
        if (set.timeout < 0 && !in.auto_mode) engine.platform.awaiting_player();
        const bool handled = pump_after_pause(engine);
        if (engine.core.closing) return {};
        const uint32_t now = engine.platform.now_ms();
        if (!saved && elapsed(now, start) >= 1000) {
            write_persistent_files(engine);
            saved = true;
        }
        int hit = -1;
        // Later entries lie on top. Unlike the button wait, this tests the visible cell's
        // rectangle without looking at pixels, and repeats on each pass, so sprites that move are
        // followed.
        for (size_t i = set.entries.size(); i-- > 0;) {
            const int32_t n = set.entries[i].sprite;
            const Sprite& sp = engine.sprites.table[static_cast<size_t>(n)];
            if (!sp.defined() || !sp.image.has_picture()) continue;
            if (in.pointer_x >= sp.x && in.pointer_x < sp.x + sp.image.visible_cell_width() &&
                in.pointer_y >= sp.y && in.pointer_y < sp.y + sp.image.height()) {
                hit = static_cast<int>(i);
                break;
            }
        }
        if (hit != hovered) {
            hovered = hit;
            // The others go back to normal before the hover commands run, so a sprite named by
            // both ends up in its hover state.
            for (size_t i = 0; i < set.entries.size(); ++i)
                if (static_cast<int>(i) != hit) run_sprite_commands(engine, set.entries[i].normal);
            if (hit >= 0)
                run_sprite_commands(engine, set.entries[static_cast<size_t>(hit)].hover);
            else
                run_sprite_commands(engine, set.default_string);
            show_buttons(engine);
        }
        if (in.left_clicked) {
            in.left_clicked = 0;
            if (hit < 0) return "LCLICK";
            const EventButton& e = set.entries[static_cast<size_t>(hit)];
            // The pressed look is shown before returning; sprite 12 then gives "S12".
            run_sprite_commands(engine, e.pressed);
            show_buttons(engine);
            return "S" + std::to_string(e.sprite);
        }
        if (in.right_clicked) {
            in.right_clicked = 0;
            return "RCLICK";
        }
        if (handled && in.last_message == WindowMessage::Wheel)
            return in.last_wparam > 0 ? "WHEELUP" : "WHEELDOWN";
        if (set.timeout >= 0 && static_cast<int64_t>(now) > set.start + set.timeout &&
            (!set.timeout_waits_voice || !voice_playing(engine)))
            return "TIMEOUT";
        // The mode is switched off and handed to the caller as a word, so the next wait does not
        // report it again.
        if (in.skip_mode) {
            in.skip_mode = 0;
            return "SKIP";
        }
        if (in.auto_mode) {
            in.auto_mode = 0;
            return "AUTO";
        }
        // Keys count while held, and the order decides between several: letters come before Shift,
        // so Shift with A gives "A". This relies on letter and digit keys having their character
        // codes as values.
        for (char c = 'A'; c <= 'Z'; ++c)
            if (key(engine, static_cast<Key>(c))) return std::string(1, c);
        for (char c = '0'; c <= '9'; ++c)
            if (key(engine, static_cast<Key>(c))) return std::string(1, c);
        for (size_t i = 0; i < std::size(named_keys); ++i)
            if (key(engine, named_keys[i])) return key_names[i];
        for (int i = 0; i < 12; ++i)
            if (key(engine, static_cast<Key>(static_cast<int>(Key::F1) + i)))
                return "F" + std::to_string(i + 1);
        if (key(engine, Key::PageUp)) return "PAGEUP";
        if (key(engine, Key::PageDown)) return "PAGEDOWN";
        if (key(engine, Key::Shift)) return "SHIFT";
        if (key(engine, Key::Escape)) return "ESC";
        animation_tick(engine);
    }
}

// ---- sprite command strings

void check_sprite_commands(Engine& engine, std::string_view commands) {
    std::vector<SpriteCommand> parsed;
    if (!CommandParser(commands).parse(parsed))
        report_error(engine, SJ("エラー"), SJ("拡張ボタン指定が間違っています：") + std::string(commands));
}

void run_sprite_commands(Engine& engine, std::string_view commands) {
    std::vector<SpriteCommand> parsed;
    // On an error the check parses the text a second time just to report it; the list here holds
    // the commands before the faulty one.
    if (!CommandParser(commands).parse(parsed)) check_sprite_commands(engine, commands);
    for (const SpriteCommand& c : parsed) {
        switch (c.op) {
        case 'C':
            // The range is inclusive, and undefined sprites inside it are passed over, so a wide
            // range may have gaps.
            for (int32_t n = c.a; n <= c.b; ++n) change_sprite(engine, n, 0, nullptr, nullptr, nullptr);
            break;
        case 'M':
            // Moving also shows the sprite; its cell is left as it was.
            change_sprite(engine, c.a, 1, &c.b, &c.c, nullptr);
            break;
        case 'P':
            // A cell past the last is drawn as the last, as `cell` leaves it.
            change_sprite(engine, c.a, 1, nullptr, nullptr, &c.b);
            break;
        case 'S':
            if (c.file.empty())
                stop_effect(engine, c.a);
            else
                start_effect(engine, c.a, c.file, false);
            break;
        default:
            break;
        }
    }
}

} // namespace velmor
