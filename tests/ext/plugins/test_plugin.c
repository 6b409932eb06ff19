/* A plug-in library for the tests of the library cache and of `arc` extraction plug-ins. */
#include "test_plugin.h"
#include <stdio.h>
#include <string.h>
#include <velmor/plugin.h>

int velmor_test_answer(void) {
    return 42;
}

/* A C caller of an engine callback: goes on after the call and hands back what it got plus 1000,
   so a test sees both that the C frame was not unwound and the value the callback returned. */
int velmor_test_call_back(int (*callback)(void* context), void* context) {
    int got = callback(context);
    return got + 1000;
}

/* The "archive" is any file; it holds one entry, "hello.txt", whose content is the whole file. */
int GetFileInfo(const char* archive, long length, const char* name, unsigned int flag, void* info) {
    FILE* f;
    const char* base = strrchr(name, '\\');
    unsigned int position = 7;
    (void)length;
    if (flag != 0x80 || strcmp(base ? base + 1 : name, "hello.txt") != 0) return 1;
    f = fopen(archive, "rb");
    if (!f) return 1;
    fclose(f);
    memcpy((char*)info + 8, &position, sizeof position);
    return 0;
}

int GetFile(const char* archive, long position, const char* destination, unsigned int flag, void* progress,
            long data) {
    char path[4096], buf[4096];
    size_t n;
    FILE *in, *out;
    (void)flag;
    (void)progress;
    (void)data;
    if (position != 7) return 1;
    snprintf(path, sizeof path, "%shello.txt", destination);
    in = fopen(archive, "rb");
    if (!in) return 1;
    out = fopen(path, "wb");
    if (!out) {
        fclose(in);
        return 1;
    }
    while ((n = fread(buf, 1, sizeof buf, in)) > 0) fwrite(buf, 1, n, out);
    fclose(in);
    fclose(out);
    return 0;
}

/* An effect plug-in: records its call, paints the rectangle of the window buffer grey, shows it
   and takes the duration on the engine's clock. */
static struct EffectCall last_effect;

struct EffectCall* velmor_test_effect_call(void) {
    return &last_effect;
}

void Effect(VlmrEffectWindow* window, VlmrDib* display, VlmrDib* composition, unsigned char* display_bits,
            unsigned char* composition_bits, const VlmrRect* area, const char* parameter, int32_t duration) {
    int x, y;
    const int32_t rect[4] = {area->left, area->top, area->right, area->bottom};
    int stride = window->picture.stride;
    unsigned int start = window->now_ms(window->context);
    (void)composition;
    (void)composition_bits;
    last_effect.calls++;
    memcpy(last_effect.rect, rect, sizeof last_effect.rect);
    last_effect.duration = duration;
    last_effect.same_bits = window->picture.bits == display_bits && display->bits == display_bits;
    snprintf(last_effect.parameter, sizeof last_effect.parameter, "%s", parameter);
    for (y = rect[1]; y <= rect[3]; ++y)
        for (x = 3 * rect[0]; x < 3 * rect[2] + 3; ++x)
            window->picture.bits[(window->picture.height - 1 - y) * stride + x] = 0x80;
    window->present(window->context);
    if (duration > 0) window->sleep_ms(window->context, (unsigned int)duration);
    last_effect.waited = window->now_ms(window->context) - start;
}

/* A sound decoder plug-in of `soundpressplgin`: its "decoding" drops the first four bytes (the
   fixture's made-up header), which leaves a wave file. Returns 0 when it wrote the target. */
int expand(const char* source, const char* target) {
    char buffer[4096];
    size_t n;
    FILE* in = fopen(source, "rb");
    FILE* out;
    if (!in) return 1;
    out = fopen(target, "wb");
    if (!out || fread(buffer, 1, 4, in) != 4) {
        fclose(in);
        if (out) fclose(out);
        return 1;
    }
    while ((n = fread(buffer, 1, sizeof buffer, in)) > 0) fwrite(buffer, 1, n, out);
    fclose(in);
    fclose(out);
    return 0;
}
