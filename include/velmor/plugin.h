/* The C interface between the Velmor engine and its plug-in libraries: the exports, the entry points. */
#ifndef VELMOR_PLUGIN_H
#define VELMOR_PLUGIN_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Conventions, once for every function below.
 *
 * - A plug-in is a shared library (`cc -shared -fPIC`). A game names it as "x.dll"; the engine
 *   loads "x.so" beside it, inside the game folder only. Libraries stay loaded until the engine
 *   ends. Every call comes on the engine's one thread.
 * - Pictures (VlmrDib) are 24-bit blue-green-red, rows bottom-up: pixel (x, y) of a picture
 *   starts at bits + (height - 1 - y) * stride + 3 * x; stride is width * 3 rounded up to 4.
 * - Rectangles (VlmrRect): right and bottom are EXCLUSIVE (one past the last pixel) everywhere,
 *   with one exception kept for old effect libraries: the rectangle `Effect` gets is INCLUSIVE.
 * - Numbers an export receives (sprite 0..999, cell, layer 0..31) are checked: a bad one makes
 *   the call do nothing (and write nothing) and leaves a line in the debug log.
 * - Strings are NUL-terminated code page 932 bytes. A string the engine hands over is valid only
 *   during the call; a buffer the plug-in hands over must hold the size stated.
 * - Handles are opaque: compare them, hand them back, never look inside.
 */

typedef struct VlmrDib {
    int32_t width; /* pixels of the whole picture (all cells) */
    int32_t height;
    int32_t stride; /* bytes from one row to the next */
    int32_t colors; /* 0: 24-bit pixels; 256: 8-bit palette indices (a sprite's own picture only) */
    unsigned char* bits;
} VlmrDib;

typedef struct VlmrRect {
    int32_t left, top, right, bottom;
} VlmrRect;

typedef struct VlmrWindow VlmrWindow;     /* the main window */
typedef struct VlmrInstance VlmrInstance; /* the running engine */
typedef struct VlmrDC VlmrDC;             /* a drawing target: the display or the composition */

/* ---- The 28 exports of the `velmor` executable (resolved when the plug-in is loaded) ---- */

VlmrWindow* VlmrGetWindow(void);
/* The screen size (the composition's). Null pointers are skipped. */
void VlmrGetWindowSize(int32_t* width, int32_t* height);
/* The display (what the window shows) and the composition (what the layers are composed into). */
VlmrDC* VlmrGetDestDC(void);
VlmrDC* VlmrGetSrcDC(void);
/* Rebuilds the whole composition; the display and the window are not touched. */
void VlmrUpdateSrcDC(void);
/* Shows the display in the window. */
void VlmrRefreshWindow(void);
/* Handles at most one window event after a 2 ms pause; non-zero once the engine is closing: a
   plug-in that loops stops then. */
int32_t VlmrDoEvents(void);
/* Runs the first script command of `statement` (at most 1,535 bytes; longer text is refused). */
void VlmrExecWord(const char* statement);
/* "close", "end", "reset", "full", "window", "automode", "skip", "skipoff"; anything else is a
   script error. */
void VlmrSystemCall(const char* word);
/* 1 while the named key is held down, else 0. */
int32_t VlmrGetKey(const char* key_name);
/* The pointer in screen coordinates, or -1, -1 when it is outside the window. */
void VlmrGetMouse(int32_t* x, int32_t* y);
/* The message window's font face into `face` (256 bytes); its entry in the font menu into
   `index` when it is listed there, else `index` is left as it was. */
void VlmrGetFontType(char* face, int32_t* index);
/* 1 when `name` is in a VLA (VLAGetFile) or VL2 (VL2GetFile) archive: its archive's path (into
   `archive`, 4,096 bytes), entry offset and unpacked size; else 0 and nothing is written. */
int32_t VLAGetFile(const char* name, char* archive, int32_t* offset, int32_t* size);
int32_t VL2GetFile(const char* name, char* archive, int32_t* offset, int32_t* size);
/* Loads an image tag as the script would. The caller owns out->bits and gives it back with
   FreeDIB; nothing loaded: every field 0. */
void AllocDIB(VlmrDib* out, const char* image_tag);
void FreeDIB(VlmrDib* dib);
/* Sprite n's own picture (not a copy: valid until the sprite is loaded again or cleared). A
   sprite without a picture: only out->width is set, to 0. */
void GetSpriteDIB(int32_t n, VlmrDib* out);
int32_t GetSpriteCellNum(int32_t n);
/* The visible size of one cell (half the width in alpha mode) and the cell count. */
void GetSpriteData(int32_t n, int32_t* cell_width, int32_t* height, int32_t* cells);
/* Copy sprite n's whole picture or the background to (0, 0) of `target`: 1 done, 0 not. */
int32_t BltSpriteTo(VlmrDC* target, int32_t n);
int32_t BltBGTo(VlmrDC* target);
/* Drawing onto the display: the background (DrawBG returns 1 when it drew), the background
   scaled (percent) and turned (degrees) round (x, y), black, a colour. */
int32_t DrawBG(void);
void DrawBG2(int32_t x, int32_t y, int32_t scale_x, int32_t scale_y, int32_t angle);
void DrawClear(void);
void DrawFill(int32_t r, int32_t g, int32_t b);
/* Sprite n onto the display, top-left at (x, y); cell and opacity are limited and kept. */
void DrawSP(int32_t n, int32_t cell, int32_t opacity, int32_t x, int32_t y);
/* The same scaled and turned, centred at (x, y). */
void DrawSP2(int32_t n, int32_t cell, int32_t opacity, int32_t x, int32_t y, int32_t scale_x, int32_t scale_y,
             int32_t angle);
/* Sprite n onto the composition at (x, y), clipped to one cell; a cell beyond the last is the
   last. Used from a layer's Draw. */
void RenderSprite(int32_t n, int32_t cell, int32_t x, int32_t y, int32_t opacity);

/* ---- Entry points a plug-in offers (looked up by these names; each one optional) ---- */

/* Command plug-in, called by `exec_dll "x.dll/parameter"`. It may write *return_value and the
   256-byte string result (both read by `getret`). Return 1 to have the window repainted. */
typedef int32_t VlmrPlugInMainFunction(VlmrInstance* instance, VlmrWindow* window, const char* parameter,
                                       int32_t* return_value, char* result_string);

/* Layer plug-in, bound by `setlayer n, interval, "x.dll/parameter"` and shown by a sprite whose
   tag is "*n". Initialize: at `game` (the parameter stays valid until the layer is set again).
   Finalize: once, however the engine stops. Timer: at most once per interval while a visible
   sprite shows the layer; non-zero = the picture changed. Draw: at the sprite's depth, paints
   into the composition's pixels (`pixels`, the screen's size, stride as VlmrDib) inside `area`
   only (exclusive). Message: from `layermessage`, as VlmrPlugInMain's results; non-zero = redraw. */
typedef void VlmrInitializeFunction(const char* parameter);
typedef void VlmrFinalizeFunction(void);
typedef int32_t VlmrTimerFunction(void);
typedef void VlmrDrawFunction(unsigned char* pixels, const VlmrRect* area);
typedef int32_t VlmrMessageFunction(const char* text, int32_t* return_value, char* result_string);

/* Effect plug-in (effect type 99, image "x.dll/parameter"): animates from `display` (what the
   window shows) to `composition` (the new picture) inside the INCLUSIVE rectangle, drawing into
   window->picture (the display's pixels) and showing it with window->present. It keeps time with
   window->now_ms and window->sleep_ms (the engine's clock, which may be virtual) and should take
   about `duration` ms. Afterwards the engine copies the composition over the rectangle itself. */
typedef struct VlmrEffectWindow {
    VlmrDib picture;
    void* context; /* handed back to the three functions */
    void (*present)(void* context);
    uint32_t (*now_ms)(void* context);
    void (*sleep_ms)(void* context, uint32_t ms);
} VlmrEffectWindow;
typedef void VlmrEffectFunction(VlmrEffectWindow* window, VlmrDib* display, VlmrDib* composition,
                                unsigned char* display_bits, unsigned char* composition_bits,
                                const VlmrRect* area, const char* parameter, int32_t duration);

/* Image reader (`spi "ext|x.dll"`): decodes a file (flag bit 0 clear, `source` a path) or bytes
   (flag bit 0 set, `length` bytes at `source`) into a Windows bitmap info header and bits, both
   allocated with malloc; the engine frees them. 0 = success. */
typedef int32_t VlmrGetPictureFunction(const char* source, long length, unsigned int flag, void** info,
                                       void** bits, void* progress, long data);

/* Archive extractor (`arc "archive|x.dll"`). GetFileInfo with flag 0x80 finds `name`, writing its
   position as a 32-bit integer at byte 8 of `info` (1,024 bytes); GetFile writes the entry at
   that position into the folder `destination` (ends in '/') under its own name. 0 = success. */
typedef int32_t VlmrGetFileInfoFunction(const char* archive, long length, const char* name, unsigned int flag,
                                        void* info);
typedef int32_t VlmrGetFileFunction(const char* archive, long position, const char* destination,
                                    unsigned int flag, void* progress, long data);

/* Sound decoder (`soundpressplgin "x.dll|ext"`): converts the file `source` into a wave (or
   MIDI) file at `target`. 0 = success. */
typedef int32_t VlmrExpandFunction(const char* source, const char* target);

#ifndef VELMOR_ENGINE_SIDE
/* What a plug-in defines, declared so the compiler checks its definitions. */
VlmrPlugInMainFunction VlmrPlugInMain;
VlmrInitializeFunction Initialize;
VlmrFinalizeFunction Finalize;
VlmrTimerFunction Timer;
VlmrDrawFunction Draw;
VlmrMessageFunction Message;
VlmrEffectFunction Effect;
VlmrGetPictureFunction GetPicture;
VlmrGetFileInfoFunction GetFileInfo;
VlmrGetFileFunction GetFile;
VlmrExpandFunction expand;
#endif

#ifdef __cplusplus
}
#endif

#endif
