// Save points: where a saved game resumes, and the snapshot of the game taken there.
#pragma once

#include "graphics/surface.h"
#include "save/saved_game.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace velmor {

struct Engine;

// A slot's thumbnail still to be written: the save returns once its data files are written.
struct PendingThumbnail {
    std::filesystem::path path; // "save%d.png" in the save folder as it was at the save
    Surface picture;
    std::string data; // the data file's bytes, which the thumbnail names
};

struct SavePointState {
    bool enabled = true;  // cleared inside tag subroutines, `saveoff`
    bool pending = false; // the next statement that can take one does

    // The last save point: the snapshot bytes (sections A to H), where it was taken, and the
    // tail the first save after it froze, so every save until the next point writes the same bytes.
    bool taken = false;
    int32_t position = 0;
    std::string snapshot;
    bool tail_appended = false;
    std::string tail;
    SavedTail page_log;             // the backlog as it stood at the point: a load replays the rest
    std::string background_picture; // the "*bgcpy" background as a bitmap file, else empty

    // For the save and load menus.
    int32_t slot_count = 9;
    std::array<std::string, 3> menu_texts; // save title, load title, slot word (set by the defaults)

    Surface screenshot;     // `getscreenshot`; width 0 when there is none
    Surface thumbnail;      // the screen shown at the save point, scaled for the slot's thumbnail
    bool thumbnails = true; // save%d.png beside each slot (off only to measure the rest)
    std::vector<PendingThumbnail> pending_thumbnails; // oldest first, one per file
};

// Saves that may wait for their thumbnails at once; a save beyond them writes the oldest itself.
inline constexpr size_t max_pending_thumbnails = 4;

inline constexpr int thumbnail_width = 160;

// Snapshots the game state for saving at the current statement.
void take_save_point(Engine& engine);

// Writes slot n (`savegame`, the menus, the error save); `description` is `savegame2`'s text.
// returnValue: 0 written, 1 refused (no save point yet) or failed; the old file then stays.
bool save_game(Engine& engine, int32_t slot, const std::string* description = nullptr);
// Loads slot n, or does nothing when its file is missing. A damaged file is the error
// "セーブデータが壊れています。" raised before anything changed; a load unwinds to the outer loop.
void load_game(Engine& engine, int32_t slot);
// `errorsave`: slot 999, before an error is shown.
void save_error_slot(Engine& engine);
// Load-sequence defaults of the save commands of the definition block.
void save_load_defaults(Engine& engine);
// The start sequence: no save point of the game that ended counts for the new one.
void save_game_reset(Engine& engine);

// Writes the oldest pending thumbnail (idle work of the waits); false when none is pending.
bool write_one_pending_thumbnail(Engine& engine);
// Writes every pending thumbnail (the engine stops, the game restarts).
void write_pending_thumbnails(Engine& engine);

// Whether the slot's thumbnail "save%d.png" was made with the slot's data file as it is now (a
// save cut short after its data, or a thumbnail write that failed, leaves an older one). The
// pending thumbnails are written first.
bool slot_thumbnail_is_current(Engine& engine, int32_t slot);

// The slot's file names in the save folder.
std::string slot_file_name(int32_t slot, const char* extension);

} // namespace velmor
