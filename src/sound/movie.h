// Movies over the window: played into the window buffer at their frame times on the engine clock,
// their sound through the mixer; and the recording of the screen into an AVI file.
#pragma once

#include "sound/avi_writer.h"

#include <cstdint>
#include <memory>
#include <string>

namespace velmor {

struct Engine;
class MoviePlayer;

enum class MovieKind : uint8_t {
    Avi,   // `avi`: a file that cannot be opened is the AVI error
    Graph, // `mpegplay`, `mpegplay2`, `movie`: such a file is silently not played
};

struct MovieOptions {
    MovieKind kind = MovieKind::Graph;
    bool whole_screen = true;
    int32_t x = 0, y = 0, width = 0, height = 0; // with whole_screen false
    bool click = false;                          // a click ends it
    bool loop = false;
    bool async = false; // the command returns at once; the waits show the movie
};

enum class MovieResult : uint8_t {
    Played,
    Missing,    // no such file (reported unless the load errors are off)
    Unplayable, // the file holds no movie the decoders can play
};

struct MovieState {
    MovieState();
    ~MovieState();
    MovieState(const MovieState&) = delete;
    MovieState& operator=(const MovieState&) = delete;

    std::unique_ptr<MoviePlayer> async; // the asynchronous movie, until `movie stop`
    AviWriter recorder;
};

MovieResult play_movie(Engine& engine, const std::string& name, const MovieOptions& options);
// Ends an asynchronous movie and shows the window as it was under it; nothing without one.
void stop_movie(Engine& engine);

// Subsystem hooks: a new game and the end stop the movie; the end also completes a recording.
void movie_game_reset(Engine& engine);
bool movie_tick(Engine& engine, uint32_t now);
int32_t movie_tick_due_in(Engine& engine, uint32_t now);
void movie_shutdown(Engine& engine);

} // namespace velmor
