/* A sample layer plug-in: a rectangle that moves right by 8 pixels on every timer step.
   `setlayer 0, 100, "layer_sample.dll/rrggbb"` binds it with a colour; `lsp 5, "*0"` shows it;
   `layermessage 0, "home"` puts it back at the left and leaves its position for `getret`. */
#include <velmor/plugin.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum { box_width = 64, box_height = 48, step = 8, box_top = 40 };

static int32_t box_left;
static unsigned char blue = 0x20, green = 0x80, red = 0xf0;

void Initialize(const char* parameter) {
    unsigned long rgb;
    char* end;
    box_left = 0;
    if (strlen(parameter) != 6) return;
    rgb = strtoul(parameter, &end, 16);
    if (*end != '\0') return;
    red = (unsigned char)(rgb >> 16);
    green = (unsigned char)(rgb >> 8);
    blue = (unsigned char)rgb;
}

void Finalize(void) {
    box_left = 0;
}

int32_t Timer(void) {
    int32_t width = 0, height = 0;
    VlmrGetWindowSize(&width, &height);
    box_left += step;
    if (box_left + box_width > width) box_left = 0;
    return 1; /* the picture changed */
}

/* Paints only inside `area` (right and bottom exclusive): the rest is not being rebuilt. */
void Draw(unsigned char* pixels, const VlmrRect* area) {
    int32_t width = 0, height = 0, x, y;
    int32_t left, top, right, bottom;
    size_t stride;
    VlmrGetWindowSize(&width, &height);
    stride = ((size_t)width * 3 + 3) / 4 * 4;
    left = box_left > area->left ? box_left : area->left;
    right = box_left + box_width < area->right ? box_left + box_width : area->right;
    top = box_top > area->top ? box_top : area->top;
    bottom = box_top + box_height < area->bottom ? box_top + box_height : area->bottom;
    for (y = top; y < bottom; ++y) {
        unsigned char* row = pixels + (size_t)(height - 1 - y) * stride;
        for (x = left; x < right; ++x) {
            row[3 * x] = blue;
            row[3 * x + 1] = green;
            row[3 * x + 2] = red;
        }
    }
}

int32_t Message(const char* text, int32_t* return_value, char* result_string) {
    *return_value = box_left;
    snprintf(result_string, 256, "at %d", (int)box_left);
    if (strcmp(text, "home") != 0) return 0;
    box_left = 0;
    return 1; /* redraw */
}
