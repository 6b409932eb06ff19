// The backlog: the pages already read with their tags, the page being built, and its viewer.
#pragma once

#include "graphics/image_record.h"

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

namespace velmor {

struct Engine;

// A page may grow well past what a window shows (`locate` writes over it), but not without end.
inline constexpr size_t max_backlog_page_bytes = 1 << 20;
inline constexpr size_t max_backlog_tag_bytes = 255;

// Set by the definition block: back to these values with every script load, kept by `reset`.
struct BacklogSetup {
    int32_t max_pages = 16;            // `maxkaisoupage`
    uint32_t viewer_colour = 0xffff40; // `lookbackcolor`
    std::string viewer_voice;          // `lookbackvoice`: played at every page change
    std::string button_tags[4];        // `lookbackbutton`: up on, up off, down on, down off
    bool sprite_buttons = false;       // `lookbacksp`
    int32_t up_sprite = 0, down_sprite = 0;
};

// Changed by the game: a save carries it, the start sequence empties it.
struct BacklogGame {
    bool recording = true;         // `lookbackon`, `lookbackoff`
    std::deque<std::string> pages; // committed pages, oldest first (cp932, "\n" at line ends)
    std::deque<std::string> tags;  // the tag of each committed page
    std::string current_text;      // the page being built
    std::string current_tag;       // the tag of its last text line
    bool committed = false;        // the page was committed; a new text line clears it
    bool overflow_noted = false;   // the page ran past max_backlog_page_bytes and was told once
};

// Rebuilt from the setup: the four page-button pictures.
struct BacklogCache {
    ImageRecord buttons[4];
};

struct BacklogState : BacklogSetup, BacklogGame, BacklogCache {
    BacklogSetup& setup() { return *this; }
    BacklogGame& game() { return *this; }
    BacklogCache& cache() { return *this; }
};

// The text pipeline's bytes for the page being built (only while recording).
void backlog_append(Engine& engine, std::string_view bytes);
// A text line starts: its tag (cut at 255 bytes, never inside a character) becomes the page's.
void backlog_set_tag(Engine& engine, std::string_view tag);
// Moves the page being built to the pages (recording, not empty, not yet committed); the oldest
// pages beyond `maxkaisoupage` are dropped.
void backlog_commit(Engine& engine);
// Forgets every page and the page being built (`lookbackflush`, `setwindow`).
void backlog_clear(Engine& engine);
// Page n: 0 the page being built, 1 the newest committed page, and so on; null when none.
const std::string* backlog_page(const Engine& engine, int32_t n);
const std::string* backlog_tag(const Engine& engine, int32_t n);

// The viewer over the message window; false when there was nothing to show.
bool open_backlog_viewer(Engine& engine);

void backlog_load_defaults(Engine& engine);
void backlog_game_reset(Engine& engine);

} // namespace velmor
