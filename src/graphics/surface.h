// Surfaces (bottom-up pictures with rows padded to 4 bytes, the layout plug-ins are handed), the
// rectangle type, the multiplication table and the engine's graphic state.
#pragma once

#include "graphics/image_record.h"
#include "platform/platform.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace velmor {

struct Engine;

struct Surface {
    int width = 0, height = 0, stride = 0;
    int bits = 24; // 24 (blue, green, red) or 8 (palette indices)
    std::vector<uint8_t> pixels;
    std::array<uint32_t, 256> palette{}; // 8-bit pictures: 0x00RRGGBB per index

    // A black 24-bit picture.
    void create(int w, int h);
    // An 8-bit picture of palette index 0.
    void create_indexed(int w, int h);
    void release();
    bool empty() const { return width <= 0 || height <= 0; }
    void fill(uint8_t blue, uint8_t green, uint8_t red);
    // The bytes of picture row y (0 = top).
    uint8_t* row(int y) { return pixels.data() + static_cast<size_t>(height - 1 - y) * stride; }
    const uint8_t* row(int y) const { return pixels.data() + static_cast<size_t>(height - 1 - y) * stride; }
    FrameView view() const { return {pixels.data(), width, height, stride}; }
};

// Row stride of a picture of `bits` per pixel: rounded up to 4 bytes.
inline int64_t surface_stride(int64_t width, int bits) {
    return (width * bits + 31) / 32 * 4;
}

// An 8-bit picture turned into a 24-bit one through its palette (24-bit pictures are copied).
void convert_to_24(const Surface& in, Surface& out);

// Left, top, right, bottom, right and bottom inclusive.
struct Rect {
    int left = 0, top = 0, right = -1, bottom = -1;
    bool empty() const { return right < left || bottom < top; }
};
Rect intersect(const Rect& a, const Rect& b);
Rect unite(const Rect& a, const Rect& b);

// T[b][a] = a * b / 255 truncated. Every blend goes through it.
using MulTable = std::array<std::array<uint8_t, 256>, 256>;
const MulTable& mul_table();

// One standing image: left, centre or right.
struct StandingImage {
    ImageRecord image;
    int x = 0, y = 0;
};

// The screen filters of `nega` and `monocro`, applied by the refresh.
struct ScreenFilters {
    int nega = 0; // 1 invert before monocro, 2 after
    bool monocro = false;
    uint8_t tint_red = 255, tint_green = 255, tint_blue = 255;
};

// A bar of `bar`: x = -1 is free.
struct Bar {
    int32_t value = 0, x = -1, y = 0, full_width = 0, height = 0, full_value = 0;
    uint32_t rgb = 0;
};

// A number display of `prnum`: x = -1 is free.
struct NumberDisplay {
    int32_t value = 0, x = -1, y = 0, char_width = 0, height = 0;
    uint32_t rgb = 0;
};

inline constexpr int32_t overlay_count = 100; // bars, and number displays

// One slot of the effect table: type -1 is undefined.
struct EffectSlot {
    int type = -1;
    int duration = 0;
    std::string image;
};

// The settings every effect obeys, and the message window's own effect.
struct EffectSettings {
    int speed = 0;          // `seteffectspeed`: 0 normal, 1 half duration, 2 every effect instant
    bool cut = false;       // `effectcut`: in skip mode effects are instant instead of eight times faster
    bool click_skip = true; // `effectskip`: a click ends a running effect at once
    int blank = 30;         // `effectblank`: pause in ms after every effect but type 1
    EffectSlot window{1, 0, {}}; // `windoweffect`: shows and hides the message window
    uint32_t random = 1;         // state of the shake generator, so runs repeat exactly
};

// The effect table of a new script: slots 0 and 1 are the built-in instant and copy effects.
inline std::array<EffectSlot, 256> standard_effects() {
    std::array<EffectSlot, 256> slots{};
    slots[0].type = 0;
    slots[1].type = 1;
    return slots;
}

inline constexpr int standing_image_count = 3; // left, centre, right

// Set by the definition block: back to these values with every script load, kept by `reset`.
struct GraphicsSetup {
    ImageSettings images;
    // `humanpos`, `underline`: from the screen size after each script load (create_screen_surfaces).
    std::array<int, standing_image_count> standing_centre{};
    int base_line = 0;
    int humanz = 499;
    std::string humanorder; // "" or three of l, c, r (lower-cased): the first is in front
    bool windowback = false;
    bool noteraseman = false;
    int area_x = -1, area_y = 0, area_w = 0, area_h = 0; // `bgalia`; x = -1: not set
    std::array<EffectSlot, 256> effects = standard_effects();
    EffectSettings effect;
};

// Changed by the game: a save carries it, `reset` sets it back (clear_screen).
struct GraphicsGame {
    ImageRecord background;      // its surface is screen-sized (area-sized after a bare fill with bgalia)
    ImageRecord background_load; // the last `bg` tag as loaded, before centring on the screen
    std::string background_name; // argument text of the last `bg`
    std::array<StandingImage, standing_image_count> standing;
    bool all_sprites_hidden = false; // `allsphide`
    ScreenFilters filters;
    std::array<Bar, overlay_count> bars{};
    std::array<NumberDisplay, overlay_count> numbers{};
    Rect dirty; // changed since the last effect; empty() = nothing changed
};

// Rebuilt from the two above by the refresh, created at the screen size by every script load.
struct GraphicsCache {
    Surface display;     // the window buffer: what the window shows
    Surface composition; // rebuilt over the dirty rectangle by the refresh
    Surface work;        // 128 x 128 scratch surface for text and small pictures
};

struct GraphicsState : GraphicsSetup, GraphicsGame, GraphicsCache {
    static constexpr int standing_count = standing_image_count;

    GraphicsSetup& setup() { return *this; }
    GraphicsGame& game() { return *this; }
    GraphicsCache& cache() { return *this; }

    // Shifts the stored times by `delta` ms, for a game whose clock went on elsewhere.
    void rebase_times(uint32_t delta) {
        background.animation_start += delta;
        background_load.animation_start += delta;
        for (StandingImage& s : standing) s.image.animation_start += delta;
    }
};

// After every script load: the screen-sized surfaces and the standing-image lines.
void create_screen_surfaces(Engine& engine);
// Start sequence: background black, no standing images, nothing dirty, the black screen shown.
void clear_screen(Engine& engine);
// A loaded game's background from the text its `bg` was given: a colour word, "#rrggbb" or a tag.
void background_from_text(Engine& engine, const std::string& text);
// Shows the window buffer.
void present_display(Engine& engine);
// Shows the window buffer where only `changed` differs from the frame presented before.
void present_display(Engine& engine, const Rect& changed);
// The rectangle as a frame area (right and bottom exclusive).
inline FrameArea frame_area(const Rect& r) {
    return r.empty() ? FrameArea{} : FrameArea{r.left, r.top, r.right - r.left + 1, r.bottom - r.top + 1};
}
// Load sequence defaults of the graphic settings the definition block sets.
void graphics_load_defaults(Engine& engine);

} // namespace velmor
