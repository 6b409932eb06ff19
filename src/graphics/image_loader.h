// Loading an image record from a tag: finding the file loose or in the archives, decoding it,
// masks, colour filters, image-reader plug-ins and the JPEG-mode retry.
#pragma once

#include "graphics/image_record.h"
#include "graphics/surface.h"

#include <velmor/plugin.h>

#include <optional>
#include <string_view>

namespace velmor {

struct Engine;

struct ImageLoadOptions {
    // Replaces the tag's transparency mode (backgrounds and effect masks load as copy).
    std::optional<Transparency> forced = std::nullopt;
    // A missing file gives a blank 2 x 2 picture instead of an error: the start sequence's
    // built-in cursor images are optional files.
    bool blank_on_missing = false;
};

// Loads `tag` into `record`. The same non-empty tag again only rewinds the cell. False when the
// record stays empty because `jpegmode` or `noloaderror` suppressed the error.
bool load_image(Engine& engine, ImageRecord& record, std::string_view tag,
                const ImageLoadOptions& options = {});

// Decodes the picture named `name` (no tag syntax) the way a tag's file name is decoded; the
// alpha flag and cell count matter only to PNG files. False when it stays empty.
bool load_picture_file(Engine& engine, std::string_view name, bool alpha, int cells, Surface& out,
                       bool blank_on_missing = false);

// The file name with its extension rewritten letter by letter (b->j, m->p, p->g): `jpegmode`.
std::string jpeg_mode_name(std::string_view name);

// Image-reader plug-in calling convention: GetPicture(file name or bytes, byte count, flag (0 file,
// 1 memory), out info block, out bits block, progress callback, user data); blocks are malloc'ed
// by the plug-in and freed by the engine. 0 means success.
using GetPictureFunction = VlmrGetPictureFunction*;

} // namespace velmor
