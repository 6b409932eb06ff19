// Rows of the command table: each subsystem lists its words with the phases they run in.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace velmor {

// Gives script commands a common row shape and gathers the subsystems' tables into one list. A
// subsystem exposes a function that returns a span of CommandRow, each row tying a word to the
// phase it may run in and to the handler that receives the Engine. The list macro is applied here
// to declare those functions, and code that includes the header can apply it again with another
// macro to visit them in the same order. CommandWord rows name a feature where a CommandRow has a
// handler.
struct Engine;

// The values are bits: Definition is 1, Game is 2 and Any is 1 | 2 = 3, so a mask test against
// either phase accepts Any. A further phase would need the next free bit, 4, and Any would have to
// include it.
enum class Phase : uint8_t {
    Definition = 1, // only in the definition block
    Game = 2,       // only after `game`
    Any = 3,
};

using CommandHandler = void (*)(Engine&);

// The word is a bare pointer and the handler a plain function pointer. The text must therefore
// outlive the table, as a string literal does, and a handler reaches its state through the Engine
// it is given.
struct CommandRow {
    const char* word;
    Phase phase;
    CommandHandler handler;
};

// The language's whole vocabulary: words without a handler yet report that they are not built.
struct CommandWord {
    const char* word;
    Phase phase;
    const char* feature;
};
// The span owns nothing, so the rows behind it must stay in place for as long as a caller holds
// it.
std::span<const CommandWord> command_words();

// Every subsystem's command table, in the order the dispatcher merges them: a subsystem's rows
// join the language by one line here, which both declares its table function and lists it.
#define VELMOR_COMMAND_TABLES(TABLE)                                                                         \
    TABLE(core_commands)                                                                                     \
    TABLE(control_flow_commands)                                                                             \
    TABLE(variable_commands)                                                                                 \
    TABLE(persistence_commands)                                                                              \
    TABLE(save_commands)                                                                                     \
    TABLE(archive_commands)                                                                                  \
    TABLE(message_window_commands)                                                                           \
    TABLE(text_commands)                                                                                     \
    TABLE(selection_commands)                                                                                \
    TABLE(debug_picture_commands)                                                                            \
    TABLE(window_commands)                                                                                   \
    TABLE(wait_commands)                                                                                     \
    TABLE(button_commands)                                                                                   \
    TABLE(input_query_commands)                                                                              \
    TABLE(data_commands)                                                                                     \
    TABLE(graphics_commands)                                                                                 \
    TABLE(effect_commands)                                                                                   \
    TABLE(sprite_commands)                                                                                   \
    TABLE(rotating_sprite_commands)                                                                          \
    TABLE(drawing_commands)                                                                                  \
    TABLE(picture_tool_commands)                                                                             \
    TABLE(text_sprite_commands)                                                                              \
    TABLE(sound_commands)                                                                                    \
    TABLE(movie_commands)                                                                                    \
    TABLE(backlog_commands)                                                                                  \
    TABLE(dialog_commands)                                                                                   \
    TABLE(system_menu_commands)                                                                              \
    TABLE(plugin_commands)                                                                                   \
    TABLE(right_click_commands)                                                                              \
    TABLE(lua_bridge_commands)

// Turns one list entry into a declaration: TABLE(core_commands) becomes a function core_commands()
// returning a span of rows. The semicolon belongs here because the list puts nothing between its
// entries. A listed name that has no definition still compiles and fails only at link time, once
// it is used.
#define VELMOR_DECLARE_COMMAND_TABLE(name) std::span<const CommandRow> name();
VELMOR_COMMAND_TABLES(VELMOR_DECLARE_COMMAND_TABLE)
#undef VELMOR_DECLARE_COMMAND_TABLE

} // namespace velmor
