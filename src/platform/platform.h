// The platform layer: the only way the engine reaches windows, input, time, dialogs and audio.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace velmor {

class InputScript;
class BoundaryFailures;

// Keys the engine asks about or receives. Letters and digits arrive as their ASCII code.
enum class Key : uint16_t {
    None = 0,
    Backspace = 8,
    Tab = 9,
    Return = 13,
    Escape = 27,
    Space = 32,
    // '0'..'9' and 'A'..'Z' use their ASCII codes.
    Left = 0x100,
    Up,
    Right,
    Down,
    PageUp,
    PageDown,
    Home,
    End,
    Insert,
    Delete,
    Shift,
    Ctrl,
    Alt,
    F1,
    F10 = F1 + 9,
    F12 = F1 + 11,
    LeftButton, // the left mouse button, held
};

enum class MouseButton : uint8_t { Left, Right, Middle };

// Game-controller buttons the engine understands. The backend turns them into the events the
// keyboard and mouse make (pad_events), so every wait answers a controller as it answers them.
enum class PadButton : uint8_t { A, B, Start, Up, Down, Left, Right, LeftShoulder, RightShoulder };

enum class PointerKind : uint8_t { Arrow, Hidden, Image };

enum class EventType : uint8_t {
    MouseMove,
    ButtonDown,
    ButtonUp,
    Wheel,
    KeyDown,
    KeyUp,
    Char,        // a typed character (Return, Space and Escape included), after KeyDown
    MenuCommand, // a menu-bar entry was chosen
    Close,       // the player asked to close the window
    Timer,       // the periodic window timer
    FocusIn,
    FocusOut,
    Minimized,
    Restored,
    DebugClosed,      // the player closed the debug window
    DebugStepToggled, // the debug window's step check box changed (`checked`)
    Screenshot,       // a `shot` line of the input script: write the shown frame to `path`
    PadMode,          // a controller's shoulder button: `command` 0 toggles skip mode, 1 automatic mode
};

struct Event {
    EventType type = EventType::MouseMove;
    int x = 0, y = 0; // screen coordinates for mouse events
    MouseButton button = MouseButton::Left;
    int wheel = 0; // +120 per notch away from the player, -120 towards
    Key key = Key::None;
    uint32_t ch = 0;        // Char: the character code
    int command = 0;        // MenuCommand: the command number
    bool confirmed = false; // Close: no confirmation should be asked (headless end of input)
    bool checked = false;   // DebugStepToggled: the box's new state
    std::string path;       // Screenshot: the file to write
};

// An area of a frame in picture coordinates (y = 0 is the top row), right and bottom exclusive.
struct FrameArea {
    int x = 0, y = 0, width = 0, height = 0;
    bool empty() const { return width <= 0 || height <= 0; }
};

// A 24-bit picture in the engine's own layout: blue-green-red, bottom-up, rows padded to 4 bytes.
struct FrameView {
    const uint8_t* pixels = nullptr;
    int width = 0, height = 0, stride = 0;
    // What changed since the frame presented before; unset means the whole frame.
    std::optional<FrameArea> changed{};

    // The changed area clipped to the frame (the whole frame when unset).
    FrameArea changed_area() const {
        if (!changed) return {0, 0, width, height};
        const int x0 = std::max(changed->x, 0), y0 = std::max(changed->y, 0);
        const int x1 = std::min(changed->x + changed->width, width);
        const int y1 = std::min(changed->y + changed->height, height);
        if (x1 <= x0 || y1 <= y0) return {};
        return {x0, y0, x1 - x0, y1 - y0};
    }
};

// Where an edit field lies over the screen, in screen pixels, and the cell size of its font.
struct TextFieldPlace {
    int x = 0, y = 0, width = 0, height = 0;
    int font_width = 0, font_height = 0;
};

struct MenuItem {
    enum class Kind : uint8_t { Command, Submenu, Separator };
    Kind kind = Kind::Command;
    std::string label; // UTF-8
    int command = 0;
    bool checkable = false; // shows a check mark that the engine moves
    bool checked = false;
    std::vector<MenuItem> children;
};

// YesAlwaysNo: "Yes", "Always for this game", "No"; unanswered it means No.
enum class MessageBoxButtons : uint8_t { Ok, YesNo, OkCancel, YesAlwaysNo };
enum class MessageBoxIcon : uint8_t { None, Information, Question, Warning, Stop };
enum class MessageBoxResult : uint8_t { Ok, Yes, No, Cancel, Always };

// Pulls `frames` interleaved stereo 16-bit frames from the mixer.
using AudioPull = std::function<void(int16_t* out, int frames)>;

// A platform service failed in a way the engine cannot go on from (no display, and the like).
struct PlatformError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The local calendar date and time of day.
struct LocalTime {
    int year = 2000; // e.g. 2024
    int month = 1;   // 1..12
    int day = 1;     // 1..31
    int hour = 0, minute = 0, second = 0;
};

// What a program started by the engine has done since it was last asked.
enum class ProgramStatus : uint8_t {
    Running,
    Continue, // wrote "continue" to its control pipe: the engine goes on
    End,      // wrote "end": the engine ends as `end` does
    Exited,
};

// A program started by the engine. Dropping it only stops watching: the program runs on.
class StartedProgram {
public:
    virtual ~StartedProgram() = default;
    // Waits at most `timeout_ms` of real time for a request on the control pipe or the exit.
    virtual ProgramStatus wait(uint32_t timeout_ms) = 0;
};

// The headless time bound (--timeout-ms) was reached. Not a std::exception: no handler meant for
// failures may take it on its way to the process entry.
struct TimeBoundReached {
    std::string message;
};

// --- dialogs described as data: the desktop backend builds them with its toolkit, the headless
// one answers them from the input script (`answer name=value ... button`).
struct DialogField {
    enum class Kind : uint8_t {
        Label,  // `label`
        Slider, // `label` unused; `value` in `min`..`max`
        Check,  // `label` beside the box; `value` 0 or 1
        Radio,  // one of `choices`; `value` is the index
        Text,   // `text`, at most `max_length` characters (0: no limit)
        Button, // `label`; pressing it ends the dialog unless the change callback keeps it open
    };
    Kind kind = Kind::Label;
    std::string name{};  // how answers and the engine name the field (ASCII, unique in the dialog)
    std::string label{}; // UTF-8
    int min = 0, max = 0;
    int value = 0;
    std::vector<std::string> choices{}; // UTF-8
    std::string text{};                 // UTF-8
    int max_length = 0;
    bool vertical = false;   // Slider: minimum at the top
    bool drop_down = false;  // Radio: a drop-down list instead of a column of buttons
    bool enabled = true;     // shown, but the player cannot change it
    bool same_row = false;   // placed right of the field before it, not below
    bool is_default = false; // Button: Return presses it
    // Slider: the words at its two ends (beside `min` and beside `max`), UTF-8; may be empty.
    std::string min_label{}, max_label{};
    bool visible = true; // false: not shown and not answerable (it keeps its value)
};

struct Dialog {
    std::string title; // UTF-8
    std::vector<DialogField> fields;
    // False: the close box and Escape do nothing (a button must end the dialog).
    bool can_close = true;
    // False: a dialog nobody answers is closed instead of pressing its default button, so that
    // an automated run changes nothing it was not told to.
    bool default_when_unanswered = true;
    // Called every `tick_ms` while the dialog is on screen, as the window's timer goes on under a
    // modal dialog (headless, no time passes in a dialog). An exception ends the dialog as one
    // from `on_change` does.
    std::function<void()> on_tick{};
    uint32_t tick_ms = 0;
    // Where on the desktop the dialog goes and its size, in points (1/72 inch); unset: the
    // desktop's choice and the size of the fields.
    std::optional<FrameArea> placement{};
    // Called after field `index` changed (its new value is in `fields`) and when a button is
    // pressed, for live previews and checks. For a button, false keeps the dialog open (the
    // callback has told the player what is wrong); the return value of other fields is ignored.
    std::function<bool(const Dialog& dialog, size_t index)> on_change;

    size_t add(DialogField field) {
        fields.push_back(std::move(field));
        return fields.size() - 1;
    }
    DialogField* find(std::string_view name);
};

// How a dialog ended: the index of the button that ended it, or nullopt when it was closed
// (close box, Escape). The fields hold the values the player left.
using DialogResult = std::optional<size_t>;

// --- the interfaces, by concern. The engine holds them together as one Platform.

class PlatformClock {
public:
    virtual ~PlatformClock() = default;
    // A wrapping millisecond clock; compare deadlines by signed difference.
    virtual uint32_t now_ms() = 0;
    virtual void sleep_ms(uint32_t ms) = 0;
    // The local date and time (headless: a fixed day plus the virtual clock).
    virtual LocalTime local_time() = 0;
};

class PlatformWindow {
public:
    virtual ~PlatformWindow() = default;
    // Creates the window with a client area of width x height, centred, with an empty title.
    virtual void create_window(int width, int height) = 0;
    // Changes the client area and centres the window again.
    virtual void set_screen_size(int width, int height) = 0;
    virtual void set_title(const std::string& utf8) = 0;
    virtual void show_window() = 0;
    // Full screen shows the screen scaled to the monitor with its aspect ratio kept and black
    // bars; the display mode is never changed. Leaving it centres the window again.
    virtual void set_fullscreen(bool on) = 0;
    virtual void minimize() = 0;
    // Shows the frame; the backend keeps what it needs for repaints, and the caller may change
    // the pixels once it returns. Only `frame.changed` is read when it is set: the rest must equal
    // the frame presented before. Presents between two paints of the display are shown together
    // at the next one.
    virtual void present(const FrameView& frame) = 0;
    // True when the backend keeps every presented frame whole, so shown_frame_rgb gives back
    // exactly what was presented and the engine needs no copy of its own.
    virtual bool keeps_shown_frame() const { return false; }
    // The frame presented last as top-down RGB rows; false when there is none (or none is kept).
    virtual bool shown_frame_rgb(std::vector<uint8_t>&, int&, int&) { return false; }
    // Colour depth of the display in bits, 0 when there is no display (headless).
    virtual int display_depth() = 0;
    // Milliseconds between two paints of the display; 0 when frames are not paced (headless,
    // where every frame is kept).
    virtual uint32_t frame_interval_ms() { return 0; }
    // The mouse pointer over the window: hidden, the arrow, or a cursor image file.
    virtual void set_pointer(PointerKind kind, const std::string& image_path) = 0;
    // The desktop's clipboard text (UTF-8). Headless: kept for the run.
    virtual void set_clipboard_text(const std::string& utf8) = 0;
    virtual std::string clipboard_text() = 0;

    // The menu bar.
    virtual void set_menu(const std::vector<MenuItem>& items) = 0;
    virtual void set_menu_visible(bool visible) = 0;
    virtual void set_menu_checked(int command, bool checked) = 0;

    // One edit field over the screen, where the input method works. While it is open, Tab, Return
    // and Escape reach the engine as KeyDown and KeyUp events (no Char) and every other key goes
    // to the field; a click on the screen outside it arrives as usual. Headless, the field takes
    // its text from an `answer` line when it opens and whenever it gets the focus again.
    virtual void open_text_field(const TextFieldPlace& place, const std::string& text_utf8) = 0;
    virtual std::string text_field_text() = 0;
    virtual void set_text_field_text(const std::string& utf8) = 0;
    virtual void focus_text_field() = 0;
    virtual void close_text_field() = 0;

    // The debug window: modeless, below the main window; a text area and the step check box.
    // Closing it by the player is reported as DebugClosed, the box as DebugStepToggled.
    virtual void open_debug_window() = 0;
    virtual void close_debug_window() = 0;
    virtual void set_debug_text(const std::string& utf8) = 0;
    virtual std::string debug_text() const = 0;
};

class PlatformEvents {
public:
    virtual ~PlatformEvents() = default;
    // Takes one waiting event without sleeping; false when none is waiting.
    virtual bool poll_event(Event& ev) = 0;
    // The engine waits for something only the player can do. Headless: with no scripted input
    // left, a Close event that needs no confirmation is queued.
    virtual void awaiting_player() = 0;
    // The engine has reached its fixed starting point (the first start of the game part). Scripted
    // input is handed over only from here on, and its time counts from here, so nothing that runs
    // before (whatever a folder holds from earlier runs) can shift it. Later calls change nothing.
    // Without the call, scripted input starts when the engine first waits for the player.
    virtual void start_scripted_input() = 0;
    // While the engine runs statements without waiting: keeps the window answering and takes a
    // close request (the window's close button, or SIGINT/SIGTERM as a Close that needs no
    // confirmation) out of the queue, leaving every other event where it is. Never sleeps and
    // never moves the engine clock; headless, throws TimeBoundReached past the real-time bound.
    virtual bool take_close_request(Event& ev) = 0;
    // The periodic window timer; 0 stops it. Ticks do not queue up: one is pending at most.
    virtual void set_timer(uint32_t period_ms) = 0;
    // An idle wait: sleeps until an event is waiting or the clock reaches `until`, and at least
    // `step_ms` when none is. `step_ms` is the pace of the engine's wait loop: the headless clock
    // moves in such steps and stops at the first at which an event is waiting (a timer tick
    // included), the input script has run out, or `until` has come, so the engine sees everything
    // at the times a loop polling every `step_ms` would. Without `timer_wakes` the desktop lets a
    // timer tick wait for the next event or `until` (the engine has no housekeeping pending).
    virtual void wait_for_event(uint32_t until, uint32_t step_ms, bool timer_wakes) = 0;
    // Live keyboard state (the engine's equivalent of asking the key's state now).
    virtual bool key_down(Key key) = 0;
    // Where the pointer is now, in screen coordinates of the client area; it may lie outside it
    // (negative, or beyond the screen). Headless: where the input script last put it.
    virtual void pointer_position(int& x, int& y) = 0;
    // Moves the pointer to a point of the client area; the window then sees it move there.
    virtual void warp_pointer(int x, int y) = 0;
    // Queues an event behind those waiting, as a window posts a message to itself.
    virtual void post_event(const Event& ev) = 0;
    // How many events are waiting now (scripted input not yet handed over does not count).
    virtual size_t pending_events() = 0;
    // Takes waiting events for which `match` holds out of the queue, the earliest first, at most
    // `limit` of them; returns how many were taken.
    virtual size_t remove_pending_events(const std::function<bool(const Event&)>& match, size_t limit) = 0;
};

class PlatformDialogs {
public:
    virtual ~PlatformDialogs() = default;
    // True when dialogs appear on screen for a player; otherwise they are printed to stderr and
    // answered by the input script or with their default.
    virtual bool shows_dialogs() const = 0;
    virtual MessageBoxResult message_box(const std::string& title_utf8, const std::string& text_utf8,
                                         MessageBoxButtons buttons, MessageBoxIcon icon) = 0;
    // Runs the dialog modally; the change callback runs on this thread while it is open.
    virtual DialogResult run_dialog(Dialog& dialog) = 0;

    // A one-line text entry with OK and Cancel; nullopt when cancelled.
    std::optional<std::string> input_dialog(const std::string& title_utf8, const std::string& prompt_utf8,
                                            const std::string& initial_utf8);
};

class PlatformAudio {
public:
    virtual ~PlatformAudio() = default;
    // A device that pulls mixed samples on its own thread; false when none can be opened. An
    // exception from `pull` is kept in `failures` (the device plays silence from then on).
    virtual bool open_audio(int rate, AudioPull pull, BoundaryFailures& failures) = 0;
    virtual void close_audio() = 0;
};

class PlatformPrograms {
public:
    virtual ~PlatformPrograms() = default;
    // Opens a file or address with the desktop's handler; false when it cannot be started.
    virtual bool open_with_desktop(const std::string& target_utf8) = 0;
    // Starts a program from its arguments (args[0] is looked up in PATH unless it holds a '/'),
    // never through a shell. With `control` the program finds the write end of a pipe in the
    // descriptor named by the environment variable VELMOR_CONTROL_FD. Null when it cannot start.
    virtual std::unique_ptr<StartedProgram> start_program(const std::vector<std::string>& args,
                                                          bool control) = 0;
};

class Platform : public PlatformClock,
                 public PlatformWindow,
                 public PlatformEvents,
                 public PlatformDialogs,
                 public PlatformAudio,
                 public PlatformPrograms {
public:
    virtual const char* name() const = 0;
};

struct PlatformOptions {
    bool headless = false;
    uint32_t timeout_ms = 600000;       // headless only: bounds engine time and real time
    uint32_t real_timeout_ms = 0;       // headless only: a tighter bound on real time (0: none)
    std::shared_ptr<InputScript> input; // may be null
    std::string screenshot_dir;         // folder that relative `shot` names are resolved against
    uint32_t frame_interval_ms = 0;     // headless: pace effects as a display of this interval would
};

// Chooses the backend: headless by request, else the desktop one (PlatformError without a display).
std::unique_ptr<Platform> make_platform(const PlatformOptions& options);

std::unique_ptr<Platform> make_headless_platform(const PlatformOptions& options);
std::unique_ptr<Platform> make_desktop_platform(const PlatformOptions& options);

// Opens `file`, a module built with the engine, from beside the executable (a build tree) or from
// ../lib/velmor (an installed tree); null with `error` naming it when it is missing or cannot load.
void* open_engine_module(const char* file, std::string& error);

} // namespace velmor
