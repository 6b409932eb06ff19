/* A sample effect plug-in (effect type 99, image "effect_sample.dll"): a wipe from left to right
   in ten steps over the effect's duration, handling the window's events between steps. */
#include <velmor/plugin.h>

#include <string.h>

enum { steps = 10 };

void Effect(VlmrEffectWindow* window, VlmrDib* display, VlmrDib* composition, unsigned char* display_bits,
            unsigned char* composition_bits, const VlmrRect* area, const char* parameter, int32_t duration) {
    /* The effect's rectangle is inclusive: right and bottom are the last pixels. */
    const int32_t columns = area->right - area->left + 1;
    int32_t i, y;
    uint32_t start = window->now_ms(window->context);
    (void)display;
    (void)display_bits;
    (void)parameter;
    for (i = 1; i <= steps; ++i) {
        const int32_t done = columns * i / steps;
        uint32_t due, now;
        for (y = area->top; y <= area->bottom; ++y) {
            const size_t offset =
                (size_t)(composition->height - 1 - y) * composition->stride + 3 * (size_t)area->left;
            memcpy(window->picture.bits + offset, composition_bits + offset, 3 * (size_t)done);
        }
        window->present(window->context);
        /* Sleep until this step's share of the duration has passed on the engine's clock. */
        due = start + (uint32_t)(duration > 0 ? duration : 0) * (uint32_t)i / steps;
        for (;;) {
            /* VlmrDoEvents pauses 2 ms and handles one event; the engine closing ends the effect. */
            if (VlmrDoEvents()) return;
            now = window->now_ms(window->context);
            if ((int32_t)(due - now) <= 0) break;
        }
    }
}
