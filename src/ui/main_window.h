// The main window: creation, full screen and window mode, the menu bar's place on screen, and
// the menu steps of the load sequence and of `game`.
#pragma once

namespace velmor {

struct Engine;

// Creates the window at the current screen size with the standard menu and the default texts.
void create_main_window(Engine& engine);
// Load sequence defaults: the standard menu and the confirmation and version texts.
void window_load_defaults(Engine& engine);
// Before the definition block: "デフォルト" checked; the menu back on a windowed screen.
void menus_before_definition(Engine& engine);
// After the definition block: the installed fonts in the font menu unless the menu was customised.
void menus_after_definition(Engine& engine);
// `game`: the font face back to the default, a deleted menu taken off, a customised one attached.
void menus_at_game(Engine& engine);
// After the settings file was read (or found missing): the settings are posted as the menu
// commands that carry them out, and the commands are handled before the game starts.
void apply_settings_at_start(Engine& engine);

// `englishdialog`: the close and reset questions in English.
void use_english_confirmations(Engine& engine);

// The end of the load sequence: the window appears; the first time, --fullscreen is asked for as
// the player would, with the screen-mode menu command, so every full-screen rule applies.
void show_main_window(Engine& engine);

// Queues a menu command as if the player had chosen it.
void post_menu_command(Engine& engine, int command);
void enter_full_screen(Engine& engine);
void enter_window_mode(Engine& engine);
// Shows or takes off the menu bar as full screen, the pointer rule and `deletemenu` decide.
void update_menu_bar(Engine& engine);
// Check marks made to agree with the current settings and screen mode.
void sync_menu_checks(Engine& engine);

} // namespace velmor
