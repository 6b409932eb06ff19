/* A plug-in for the tests of the exports and the layer life cycle: calls every export with bad
   arguments, runs statements through VlmrExecWord, and writes a file when it is finalized. */
#include <velmor/plugin.h>

#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static char finalize_file[1024];

/* Each export with numbers outside its tables, null pointers and a handle the engine never gave.
   Returns how many of the answers were the refusals expected; the caller compares the count. */
static int32_t bad_arguments(void) {
    static const int32_t bad_sprites[] = {-1, 1000, INT_MIN, INT_MAX};
    char* long_text;
    int32_t ok = 0, i, w = 7, h = 7, c = 7;
    VlmrDib dib = {11, 11, 11, 11, NULL};
    VlmrDC* bogus = (VlmrDC*)&dib;
    for (i = 0; i < 4; ++i) {
        const int32_t n = bad_sprites[i];
        ok += GetSpriteCellNum(n) == 0;
        GetSpriteData(n, &w, &h, &c);
        ok += w == 7 && h == 7 && c == 7;
        GetSpriteDIB(n, &dib);
        ok += dib.width == 11;
        ok += BltSpriteTo(VlmrGetDestDC(), n) == 0;
        DrawSP(n, INT_MAX, INT_MAX, INT_MIN, INT_MAX);
        DrawSP2(n, INT_MIN, INT_MIN, 0, 0, INT_MAX, INT_MAX, INT_MAX);
        RenderSprite(n, INT_MIN, INT_MAX, INT_MAX, INT_MIN);
    }
    /* Sprite 3 has no picture: GetSpriteDIB sets only the width. */
    GetSpriteDIB(3, &dib);
    ok += dib.width == 0 && dib.height == 11;
    GetSpriteDIB(3, NULL);
    GetSpriteData(3, NULL, NULL, NULL);
    DrawSP(3, 0, 255, 0, 0);
    DrawSP2(3, 0, 255, 0, 0, 100, 100, 0);
    RenderSprite(3, 0, 0, 0, 255);
    ok += BltSpriteTo(VlmrGetSrcDC(), 3) == 0;
    /* Sprite 2 has a picture: drawn far outside the screen and with absurd cells. */
    DrawSP(2, INT_MAX, -5, INT_MAX, INT_MIN);
    DrawSP2(2, -1, 999, INT_MIN, INT_MAX, INT_MAX, INT_MIN, INT_MIN);
    RenderSprite(2, INT_MAX, INT_MIN, INT_MIN, 999);
    RenderSprite(2, -7, INT_MAX - 1, INT_MAX - 1, 10);
    ok += BltSpriteTo(bogus, 2) == 0;
    ok += BltSpriteTo(NULL, 2) == 0;
    ok += BltBGTo(bogus) == 0;
    ok += BltBGTo(NULL) == 0;
    DrawBG2(INT_MIN, INT_MAX, INT_MAX, INT_MIN, INT_MIN);
    DrawFill(-1, 300, INT_MAX);
    VlmrGetWindowSize(NULL, NULL);
    VlmrGetMouse(NULL, NULL);
    VlmrGetFontType(NULL, NULL);
    ok += VLAGetFile(NULL, NULL, NULL, NULL) == 0;
    ok += VL2GetFile("nothing.bmp", NULL, NULL, NULL) == 0;
    ok += VlmrGetKey(NULL) == 0;
    AllocDIB(NULL, "x.bmp");
    AllocDIB(&dib, NULL);
    ok += dib.bits == NULL && dib.width == 0;
    FreeDIB(NULL);
    FreeDIB(&dib);
    VlmrExecWord(NULL);
    /* Longer than the scratch zone: refused, not run. */
    long_text = malloc(100000);
    if (long_text) {
        memset(long_text, ' ', 99999);
        memcpy(long_text, "mov %9,1", 8);
        long_text[99999] = '\0';
        VlmrExecWord(long_text);
        free(long_text);
    }
    return ok;
}

int32_t VlmrPlugInMain(VlmrInstance* instance, VlmrWindow* window, const char* parameter,
                       int32_t* return_value, char* result_string) {
    (void)instance;
    result_string[0] = '\0';
    if (strcmp(parameter, "bad") == 0) {
        *return_value = bad_arguments();
    } else if (strncmp(parameter, "exec:", 5) == 0) {
        VlmrExecWord(parameter + 5);
        *return_value = 1;
    } else if (strncmp(parameter, "syscall:", 8) == 0) {
        VlmrSystemCall(parameter + 8);
        *return_value = 2;
    } else if (strcmp(parameter, "window") == 0) {
        *return_value = window == VlmrGetWindow() && VlmrGetDestDC() != VlmrGetSrcDC();
    } else if (strcmp(parameter, "dib") == 0) {
        VlmrDib dib;
        AllocDIB(&dib, "two.bmp");
        *return_value = dib.width * 1000 + dib.height;
        snprintf(result_string, 256, "%d %d", (int)dib.stride, dib.bits ? dib.bits[0] : -1);
        FreeDIB(&dib);
    } else if (strncmp(parameter, "key:", 4) == 0) {
        *return_value = VlmrGetKey(parameter + 4);
    } else if (strcmp(parameter, "mouse") == 0) {
        int32_t x = 0, y = 0;
        VlmrGetMouse(&x, &y);
        *return_value = x;
        snprintf(result_string, 256, "%d", (int)y);
    } else if (strcmp(parameter, "repaint") == 0) {
        return 1;
    } else if (strcmp(parameter, "two") == 0) {
        return 2;
    }
    return 0;
}

void Initialize(const char* parameter) {
    snprintf(finalize_file, sizeof finalize_file, "%s", parameter);
}

void Finalize(void) {
    FILE* f = finalize_file[0] ? fopen(finalize_file, "ab") : NULL;
    if (!f) return;
    fputs("finalized\n", f);
    fclose(f);
}
