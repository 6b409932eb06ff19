// The desktop backend: a GTK 3 window with a menu bar over a drawing area that shows the screen
// scaled with its aspect ratio kept, pumped by the engine itself; SDL2 for audio and joypads.
#include "ext/c_boundary.h"
#include "platform/platform_common.h"
#include "platform/program_launcher.h"

#include <SDL.h>
#include <gtk/gtk.h>
#include <malloc.h>

#include "platform/desktop/desktop_module.h"
#include "platform/desktop/frame_painter.h"
#include "platform/desktop/shm_image.h"
#include "platform/desktop/gtk_dialog.h"
#include "platform/desktop/window_manager.h"
#include "window_icon.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <thread>

namespace velmor {
namespace {

// Runs the game's window, input and sound on GTK 3 and SDL2 behind the Platform interface. GTK
// signal handlers and controller polling turn input into events queued in `common_`, which the
// engine fetches with `poll_event`. Outside of dialogs GTK advances when a method calls
// `pump_gtk`, so handlers run inside those calls. Pictures go the other way: `present` hands a
// frame to `painter_`, and the draw signal paints it scaled. `create_window` has to come before
// the calls that work on widgets. When `common_` has an input script, dialogs and text fields are
// answered from it.
Key key_from_gdk(guint keyval) {
    switch (keyval) {
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
        return Key::Return;
    case GDK_KEY_Escape:
        return Key::Escape;
    case GDK_KEY_space:
        return Key::Space;
    case GDK_KEY_Tab:
        return Key::Tab;
    case GDK_KEY_BackSpace:
        return Key::Backspace;
    case GDK_KEY_Left:
        return Key::Left;
    case GDK_KEY_Right:
        return Key::Right;
    case GDK_KEY_Up:
        return Key::Up;
    case GDK_KEY_Down:
        return Key::Down;
    case GDK_KEY_Page_Up:
        return Key::PageUp;
    case GDK_KEY_Page_Down:
        return Key::PageDown;
    case GDK_KEY_Home:
        return Key::Home;
    case GDK_KEY_End:
        return Key::End;
    case GDK_KEY_Insert:
        return Key::Insert;
    case GDK_KEY_Delete:
        return Key::Delete;
    case GDK_KEY_Shift_L:
    case GDK_KEY_Shift_R:
        return Key::Shift;
    case GDK_KEY_Control_L:
    case GDK_KEY_Control_R:
        return Key::Ctrl;
    case GDK_KEY_Alt_L:
    case GDK_KEY_Alt_R:
        return Key::Alt;
    default:
        break;
    }
    // Relies on F1 to F12 being consecutive in GDK and in Key alike: F5 is four past F1 on both
    // sides.
    if (keyval >= GDK_KEY_F1 && keyval <= GDK_KEY_F12)
        return static_cast<Key>(static_cast<int>(Key::F1) + static_cast<int>(keyval - GDK_KEY_F1));
    // Letters and digits use their ASCII code as Key value, whatever the Shift state: `a` and `A`
    // both give 65. Keypad digits have other GDK values and end up as None.
    guint upper = gdk_keyval_to_upper(keyval);
    if ((upper >= 'A' && upper <= 'Z') || (upper >= '0' && upper <= '9')) return static_cast<Key>(upper);
    return Key::None;
}

class DesktopPlatform final : public Platform {
public:
    explicit DesktopPlatform(const PlatformOptions& options)
        : common_(options), start_(std::chrono::steady_clock::now()) {
        // The window is painted with cairo image surfaces only: GDK's GL probe would load and map
        // the GL stack for nothing. A player's own GDK_GL setting stands. GDK reads it once at its
        // start, so programs the game starts later do not inherit ours.
        const bool own_gl_setting = !std::getenv("GDK_GL");
        if (own_gl_setting) ::setenv("GDK_GL", "disable", 1);
        // Unlike `gtk_init`, this reports a missing display instead of ending the process, so it
        // can become a PlatformError, which the module's entry turns into an error text.
        const bool opened = gtk_init_check(nullptr, nullptr);
        if (own_gl_setting) ::unsetenv("GDK_GL");
        if (!opened)
            throw PlatformError("cannot open the display (run with --headless to play without a window)");
        // The engine handles termination signals itself (a clean close that keeps the globals).
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        // Without an SDL window SDL never has the focus: controllers must report regardless.
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
        // Asking for both fails as a whole when one part fails, so controllers get a second try
        // alone. Later code asks `SDL_WasInit` rather than remembering the outcome: `open_audio`
        // returns false and `pump_controllers` does nothing without its part.
        if (SDL_InitSubSystem(SDL_INIT_AUDIO | SDL_INIT_GAMECONTROLLER) != 0) {
            // No audio device or joypad support: those features stay off.
            SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER);
        }
    }

    ~DesktopPlatform() override {
        if (rewrap_source_) g_source_remove(rewrap_source_);
        close_audio();
        for (SDL_GameController* c : controllers_) SDL_GameControllerClose(c);
        close_debug_window();
        if (tick_) gtk_widget_remove_tick_callback(area_, tick_);
        if (window_) gtk_widget_destroy(window_);
        while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
        SDL_QuitSubSystem(SDL_INIT_AUDIO | SDL_INIT_GAMECONTROLLER);
    }

    DesktopPlatform(const DesktopPlatform&) = delete;
    DesktopPlatform& operator=(const DesktopPlatform&) = delete;

    const char* name() const override { return "desktop"; }

    // Counts from construction on a steady clock, so setting the system time does not disturb it.
    // The 32 bits wrap after about 49.7 days; callers have to compare differences, not absolute
    // values.
    uint32_t now_ms() override {
        auto d = std::chrono::steady_clock::now() - start_;
        return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
    }
    void sleep_ms(uint32_t ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

    // The engine's icon on every window it opens (main window, dialogs, debug window).
    static void set_default_icon() {
        GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
        if (!loader) return;
        if (gdk_pixbuf_loader_write(loader, window_icon_png, sizeof window_icon_png, nullptr) &&
            gdk_pixbuf_loader_close(loader, nullptr)) {
            // The pixbuf belongs to the loader and is not unreferenced here; GTK takes its own
            // reference before the loader is released.
            if (GdkPixbuf* icon = gdk_pixbuf_loader_get_pixbuf(loader)) gtk_window_set_default_icon(icon);
        } else {
            gdk_pixbuf_loader_close(loader, nullptr);
        }
        g_object_unref(loader);
    }

    // Nests the widgets as window, then a vertical box, which holds the menu holder above the
    // overlay with the drawing area. Signals are connected before the first sizing, and the window
    // is left hidden for `show_window`.
    void create_window(int width, int height) override {
        set_default_icon();
        window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_title(GTK_WINDOW(window_), "");
        box_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
        // The menu bar is a column of bars: entries that do not fit the width the window has wrap
        // to the next row, so a narrow game keeps a window of its own width.
        menubar_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
        // Held in a frame that may be smaller than the bars: a window made smaller than its menu
        // bar by the player (or the window manager) cuts the bar off instead of failing GTK's
        // size allocation.
        menu_holder_ = gtk_scrolled_window_new(nullptr, nullptr);
        // The external policy shows no scroll bars yet lets the holder shrink below its content.
        // Passing on the natural size in the next calls keeps the bars fully visible whenever
        // there is room.
        gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(menu_holder_), GTK_POLICY_EXTERNAL,
                                       GTK_POLICY_EXTERNAL);
        gtk_scrolled_window_set_propagate_natural_width(GTK_SCROLLED_WINDOW(menu_holder_), TRUE);
        gtk_scrolled_window_set_propagate_natural_height(GTK_SCROLLED_WINDOW(menu_holder_), TRUE);
        gtk_container_add(GTK_CONTAINER(menu_holder_), menubar_);
        // A scrolled window wraps a child that cannot scroll by itself in a viewport, whose
        // default shadow would draw a border around the menu.
        if (GtkWidget* viewport = gtk_bin_get_child(GTK_BIN(menu_holder_)); GTK_IS_VIEWPORT(viewport))
            gtk_viewport_set_shadow_type(GTK_VIEWPORT(viewport), GTK_SHADOW_NONE);
        // The rule matches the class that `new_menu_row` puts on each bar, so menu bars in GTK's
        // own dialogs are not affected.
        GtkCssProvider* css = gtk_css_provider_new();
        // Over the picture in full screen the bar needs a background of its own.
        gtk_css_provider_load_from_data(css, "menubar.velmor-menu { background-color: @theme_bg_color; }", -1,
                                        nullptr);
        gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css),
                                                  GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
        g_object_unref(css);
        // In full screen the menu bar lies over the picture instead of pushing it down, so the
        // screen keeps its size and place while the player reaches for the menu.
        overlay_ = gtk_overlay_new();
        area_ = gtk_drawing_area_new();
        gtk_widget_set_hexpand(area_, TRUE);
        gtk_widget_set_vexpand(area_, TRUE);
        gtk_widget_set_can_focus(area_, TRUE);
        // A drawing area receives no pointer or scroll events unless it asks for them. Smooth
        // scrolling is asked for as well, which is why `scroll` also handles events that carry a
        // delta instead of a direction.
        gtk_widget_add_events(area_, GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK |
                                         GDK_BUTTON_RELEASE_MASK | GDK_SCROLL_MASK | GDK_SMOOTH_SCROLL_MASK |
                                         GDK_KEY_PRESS_MASK | GDK_KEY_RELEASE_MASK);
        gtk_container_add(GTK_CONTAINER(overlay_), area_);
        gtk_widget_set_valign(menu_holder_, GTK_ALIGN_START);
        gtk_box_pack_start(GTK_BOX(box_), menu_holder_, FALSE, FALSE, 0);
        gtk_box_pack_start(GTK_BOX(box_), overlay_, TRUE, TRUE, 0);
        gtk_container_add(GTK_CONTAINER(window_), box_);

        // The unary plus turns a lambda without captures into a plain function pointer, which
        // G_CALLBACK needs; `this` travels as the user data. That pointer stays good because the
        // destructor destroys the window before the object goes.
        g_signal_connect(area_, "draw", G_CALLBACK(+[](GtkWidget* w, cairo_t* cr, gpointer self) -> gboolean {
                             static_cast<DesktopPlatform*>(self)->draw(w, cr);
                             return TRUE;
                         }),
                         this);
        // A window that became wider or narrower (full screen, or resized by the player) wraps the
        // menu bar again at its new width, once the allocation is over.
        g_signal_connect(window_, "size-allocate",
                         G_CALLBACK(+[](GtkWidget*, GdkRectangle* a, gpointer self) {
                             auto* p = static_cast<DesktopPlatform*>(self);
                             // Three reasons to do nothing: the rows already fit this width, a
                             // rewrap is already scheduled, or there is no menu. Without the
                             // second test a drag of the window's edge would queue one idle call
                             // per step.
                             if (a->width == p->wrapped_width_ || p->rewrap_source_ || p->menu_items_.empty())
                                 return;
                             p->rewrap_source_ = g_idle_add(
                                 +[](gpointer data) -> gboolean {
                                     auto* q = static_cast<DesktopPlatform*>(data);
                                     // The source ends with this call, so its id is forgotten
                                     // first: a new resize may schedule another, and the
                                     // destructor must not remove a source that is gone.
                                     q->rewrap_source_ = 0;
                                     // The width is compared again because it may have changed
                                     // back since the call was scheduled. `build_menu` is used
                                     // instead of `set_menu`, since fitting the window here would
                                     // undo the player's resize.
                                     if (q->menu_room() != q->wrapped_width_) q->build_menu(q->menu_items_);
                                     return G_SOURCE_REMOVE;
                                 },
                                 p);
                         }),
                         this);
        g_signal_connect(area_, "size-allocate", G_CALLBACK(+[](GtkWidget*, GdkRectangle*, gpointer self) {
                             static_cast<DesktopPlatform*>(self)->place_text_field();
                         }),
                         this);
        g_signal_connect(window_, "delete-event",
                         G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                             Event ev;
                             ev.type = EventType::Close;
                             static_cast<DesktopPlatform*>(self)->common_.push(ev);
                             return TRUE; // the engine decides whether to close
                         }),
                         this);
        g_signal_connect(area_, "motion-notify-event",
                         G_CALLBACK(+[](GtkWidget*, GdkEventMotion* e, gpointer self) -> gboolean {
                             static_cast<DesktopPlatform*>(self)->mouse(EventType::MouseMove, e->x, e->y, 0);
                             return TRUE;
                         }),
                         this);
        g_signal_connect(area_, "button-press-event",
                         G_CALLBACK(+[](GtkWidget* w, GdkEventButton* e, gpointer self) -> gboolean {
                             // Clicking the picture takes the keyboard back from an open text
                             // field.
                             gtk_widget_grab_focus(w);
                             // GTK sends a double click as an additional event after the two
                             // ordinary presses; letting it through would count a third press.
                             if (e->type == GDK_BUTTON_PRESS)
                                 static_cast<DesktopPlatform*>(self)->mouse(EventType::ButtonDown, e->x, e->y,
                                                                            e->button);
                             return TRUE;
                         }),
                         this);
        g_signal_connect(area_, "button-release-event",
                         G_CALLBACK(+[](GtkWidget*, GdkEventButton* e, gpointer self) -> gboolean {
                             static_cast<DesktopPlatform*>(self)->mouse(EventType::ButtonUp, e->x, e->y,
                                                                        e->button);
                             return TRUE;
                         }),
                         this);
        g_signal_connect(area_, "scroll-event",
                         G_CALLBACK(+[](GtkWidget*, GdkEventScroll* e, gpointer self) -> gboolean {
                             static_cast<DesktopPlatform*>(self)->scroll(e);
                             return TRUE;
                         }),
                         this);
        // Keys are caught at the window, ahead of the focused widget, so `key` decides first. Its
        // FALSE hands the key on to GTK, which then offers it to the text field or the menus.
        g_signal_connect(window_, "key-press-event",
                         G_CALLBACK(+[](GtkWidget*, GdkEventKey* e, gpointer self) -> gboolean {
                             return static_cast<DesktopPlatform*>(self)->key(e, true);
                         }),
                         this);
        g_signal_connect(window_, "key-release-event",
                         G_CALLBACK(+[](GtkWidget*, GdkEventKey* e, gpointer self) -> gboolean {
                             return static_cast<DesktopPlatform*>(self)->key(e, false);
                         }),
                         this);
        g_signal_connect(window_, "focus-in-event",
                         G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                             static_cast<DesktopPlatform*>(self)->simple(EventType::FocusIn);
                             // FALSE lets GTK's own focus handling run too.
                             return FALSE;
                         }),
                         this);
        g_signal_connect(window_, "focus-out-event",
                         G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                             static_cast<DesktopPlatform*>(self)->simple(EventType::FocusOut);
                             return FALSE;
                         }),
                         this);
        g_signal_connect(window_, "window-state-event",
                         G_CALLBACK(+[](GtkWidget*, GdkEventWindowState* e, gpointer self) -> gboolean {
                             // The signal also comes for other states such as maximized or
                             // focused; only a change of the iconified bit is of interest.
                             if (e->changed_mask & GDK_WINDOW_STATE_ICONIFIED)
                                 static_cast<DesktopPlatform*>(self)->simple(
                                     (e->new_window_state & GDK_WINDOW_STATE_ICONIFIED)
                                         ? EventType::Minimized
                                         : EventType::Restored);
                             return FALSE;
                         }),
                         this);
        set_screen_size(width, height);
        // Marks all children visible, then hides the window itself, so it stays off the screen
        // until `show_window`.
        gtk_widget_show_all(window_);
        gtk_widget_hide(window_);
    }

    // The buffers and the menu are redone only for a new size; the painter's width is tested too,
    // so that a painter not yet sized is set up. The window is fitted in either case, which also
    // undoes a size the player gave it.
    void set_screen_size(int width, int height) override {
        if (width != width_ || height != height_ || painter_.width() != width) {
            width_ = width;
            height_ = height;
            painter_.resize(width, height);
            if (area_) gtk_widget_queue_draw(area_);
            // The rows of the menu bar wrap at the screen's width.
            if (!menu_items_.empty()) {
                // Passes a copy, because `set_menu` leads to `menu_items_` itself being assigned.
                std::vector<MenuItem> items = menu_items_;
                set_menu(items);
            }
        }
        fit_window();
    }

    void set_title(const std::string& utf8) override {
        if (window_) gtk_window_set_title(GTK_WINDOW(window_), utf8.c_str());
    }

    void show_window() override {
        if (!window_) return;
        gtk_widget_show_all(window_);
        // `gtk_widget_show_all` would also reveal a menu bar that is switched off or empty, so its
        // visibility is set again afterwards.
        gtk_widget_set_visible(menu_holder_, menu_shown());
        gtk_widget_grab_focus(area_);
        pump_gtk();
    }

    void set_fullscreen(bool on) override {
        if (!window_) return;
        if (on == fullscreen_) {
            // Back from the task bar: ask again in case the window manager let go of it.
            if (on) gtk_window_fullscreen(GTK_WINDOW(window_));
            return;
        }
        // Set before the widgets move, since `menu_room` and `fit_window` go by this flag while
        // the change is under way.
        fullscreen_ = on;
        // Move the menu bar between the box above the picture and the overlay on it.
        g_object_ref(menu_holder_);
        // Removing the holder drops the container's reference; the one taken just above keeps the
        // menu alive until its new parent has it.
        gtk_container_remove(GTK_CONTAINER(gtk_widget_get_parent(menu_holder_)), menu_holder_);
        if (on) {
            gtk_overlay_add_overlay(GTK_OVERLAY(overlay_), menu_holder_);
            if (manager_does_full_screen()) {
                gtk_window_fullscreen(GTK_WINDOW(window_));
            } else {
                // No window manager to ask: cover the monitor with an undecorated window.
                GdkRectangle m = monitor_geometry();
                gtk_window_set_decorated(GTK_WINDOW(window_), FALSE);
                gtk_window_move(GTK_WINDOW(window_), m.x, m.y);
                gtk_window_resize(GTK_WINDOW(window_), m.width, m.height);
            }
        } else {
            gtk_box_pack_start(GTK_BOX(box_), menu_holder_, FALSE, FALSE, 0);
            // Packing puts the holder behind the overlay, which would show the menu below the
            // picture; position 0 brings it back to the top.
            gtk_box_reorder_child(GTK_BOX(box_), menu_holder_, 0);
            if (manager_does_full_screen())
                gtk_window_unfullscreen(GTK_WINDOW(window_));
            else
                gtk_window_set_decorated(GTK_WINDOW(window_), TRUE);
        }
        g_object_unref(menu_holder_);
        gtk_widget_set_visible(menu_holder_, menu_shown());
        // Leaving full screen returns to the game's own size; while it is on, `fit_window` would
        // do nothing.
        if (!on) fit_window();
        gtk_widget_queue_draw(area_);
        pump_gtk();
    }

    void minimize() override {
        if (window_) gtk_window_iconify(GTK_WINDOW(window_));
        pump_gtk();
    }

    void present(const FrameView& frame) override {
        // The changed pixels are converted into the painter's picture at once; the scaling waits
        // for the frame clock (a put from shared memory, or GTK's paint), so presents between two
        // frames cost one.
        const int aw = area_ ? gtk_widget_get_allocated_width(area_) : width_;
        const int ah = area_ ? gtk_widget_get_allocated_height(area_) : height_;
        const FrameArea a = painter_.present(frame, aw, ah);
        if (area_ && !a.empty()) {
            if (direct_ready()) {
                if (!tick_) tick_ = gtk_widget_add_tick_callback(area_, on_tick, this, nullptr);
            } else {
                gtk_widget_queue_draw_area(area_, a.x, a.y, a.width, a.height);
            }
        }
        // A pump is a round of syscalls on the display connection, several times the cost of a
        // small present: presents in a burst (a button event's restore and highlight, right after
        // the pump that brought the event) leave the paint to the next pump, which every wait
        // makes before it sleeps. A frame every few milliseconds (effects) still pumps each time.
        if (!pumped_within(present_pump_gap)) pump_gtk();
    }
    bool keeps_shown_frame() const override { return true; }
    bool shown_frame_rgb(std::vector<uint8_t>& rgb, int& width, int& height) override {
        return painter_.shown_rgb(rgb, width, height);
    }

    int display_depth() override {
        GdkScreen* screen = gdk_screen_get_default();
        GdkVisual* visual = screen ? gdk_screen_get_system_visual(screen) : nullptr;
        // Zero tells the caller that the depth is not known.
        return visual ? gdk_visual_get_depth(visual) : 0;
    }

    uint32_t frame_interval_ms() override {
        GdkDisplay* display = gdk_display_get_default();
        GdkMonitor* monitor = nullptr;
        if (display && window_ && gtk_widget_get_window(window_))
            monitor = gdk_display_get_monitor_at_window(display, gtk_widget_get_window(window_));
        if (!monitor && display) monitor = gdk_display_get_primary_monitor(display);
        // Millihertz; 0 when the display does not say (Xvfb): take 60 Hz.
        const int rate = monitor ? gdk_monitor_get_refresh_rate(monitor) : 0;
        // The rate is in millihertz, so 1000000 divided by it gives milliseconds, rounded down:
        // 60000 gives 16 and 144000 gives 6. Rates under 1000 count as unknown and take the 16 as
        // well.
        return rate >= 1000 ? static_cast<uint32_t>(1000000 / rate) : 16;
    }

    void set_menu(const std::vector<MenuItem>& items) override {
        if (!menubar_) return;
        build_menu(items);
        // New entries can change the number of rows, and with it the height the window needs.
        fit_window();
    }

    // The width the menu bar's rows have: the monitor's in full screen, the window's once it is
    // on the screen, the game's before.
    int menu_room() {
        if (fullscreen_) return monitor_geometry().width;
        if (window_ && gtk_widget_get_mapped(window_)) return gtk_widget_get_allocated_width(window_);
        return width_;
    }

    // Takes the list by value because the idle rewrap passes `menu_items_`, which is assigned
    // below. The entries are first put into one row and measured there, then `wrap_menu_rows`
    // spreads them.
    void build_menu(std::vector<MenuItem> items) {
        GList* children = gtk_container_get_children(GTK_CONTAINER(menubar_));
        // GTK hands out a list of its own making, so destroying the children while walking it is
        // fine; the list has to be freed separately.
        for (GList* c = children; c; c = c->next) gtk_widget_destroy(GTK_WIDGET(c->data));
        g_list_free(children);
        // These pointers belong to the widgets just destroyed and would dangle; `build_item` fills
        // the list anew.
        check_items_.clear();
        menu_items_ = items;
        menu_empty_ = items.empty();
        GtkWidget* row = new_menu_row();
        std::vector<GtkWidget*> entries;
        for (const auto& item : items) {
            entries.push_back(build_item(item));
            gtk_menu_shell_append(GTK_MENU_SHELL(row), entries.back());
        }
        // A hidden widget asks for no width, so the entries must be shown before they are
        // measured.
        gtk_widget_show_all(menubar_);
        wrap_menu_rows(row, entries);
        gtk_widget_set_visible(menu_holder_, menu_shown());
    }

    void set_menu_visible(bool visible) override {
        // Kept even when there is no window yet; `show_window` applies it later.
        menu_visible_ = visible;
        if (!menubar_) return;
        gtk_widget_set_visible(menu_holder_, menu_shown());
        fit_window();
    }

    // The mark is also written to `menu_items_`, otherwise the next rewrap would rebuild the menu
    // with the old marks. The loop does not stop at the first match, so a command listed twice
    // stays consistent.
    void set_menu_checked(int command, bool checked) override {
        remember_check(menu_items_, command, checked);
        for (auto& [cmd, widget] : check_items_)
            if (cmd == command) {
                // Setting the mark makes GTK send `activate`, just as a click does. The flag keeps
                // the handler from queueing a menu command the player never gave.
                updating_menu_ = true;
                gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), checked);
                updating_menu_ = false;
            }
    }

    void post_event(const Event& ev) override { common_.push(ev); }

    // Does nothing until the drawing area has a window of its own, and the request is not
    // remembered for later. An image that cannot be loaded leaves the cursor null and so gives the
    // default arrow.
    void set_pointer(PointerKind kind, const std::string& image_path) override {
        GdkWindow* w = area_ ? gtk_widget_get_window(area_) : nullptr;
        if (!w) return;
        GdkDisplay* display = gdk_window_get_display(w);
        GdkCursor* cursor = nullptr;
        if (kind == PointerKind::Hidden) {
            cursor = gdk_cursor_new_for_display(display, GDK_BLANK_CURSOR);
        } else if (kind == PointerKind::Image) {
            if (GdkPixbuf* picture = gdk_pixbuf_new_from_file(image_path.c_str(), nullptr)) {
                // The hot spot is the picture's top left corner.
                cursor = gdk_cursor_new_from_pixbuf(display, picture, 0, 0);
                g_object_unref(picture);
            }
        }
        gdk_window_set_cursor(w, cursor); // null: the window's default arrow
        if (cursor) g_object_unref(cursor);
    }

    void open_text_field(const TextFieldPlace& place, const std::string& text) override {
        // There is one field at most: a new one replaces the old, text included.
        close_text_field();
        if (!overlay_) return;
        field_ = gtk_entry_new();
        field_place_ = place;
        gtk_entry_set_has_frame(GTK_ENTRY(field_), FALSE);
        // With start alignment the margins set by `place_text_field` act as offsets from the
        // overlay's corner.
        gtk_widget_set_halign(field_, GTK_ALIGN_START);
        gtk_widget_set_valign(field_, GTK_ALIGN_START);
        gtk_widget_set_name(field_, "velmor-text-field");
        // The field's font has the cell height the game asked for; its width follows the face.
        GtkCssProvider* css = gtk_css_provider_new();
        const std::string rule = "entry { font-family: \"IPAGothic\", monospace; font-size: " +
                                 std::to_string(std::max(place.font_height, 1)) +
                                 "px; padding: 0 2px; min-height: 0; border-radius: 0; }";
        gtk_css_provider_load_from_data(css, rule.c_str(), -1, nullptr);
        gtk_style_context_add_provider(gtk_widget_get_style_context(field_), GTK_STYLE_PROVIDER(css),
                                       GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
        g_object_unref(css);
        gtk_overlay_add_overlay(GTK_OVERLAY(overlay_), field_);
        // Placed before it is shown, so it does not flash up in the corner first.
        place_text_field();
        gtk_widget_show(field_);
        set_text_field_text(text);
        take_field_answer();
        focus_text_field();
    }
    std::string text_field_text() override {
        // Keys still waiting in GTK are handled first, so the text includes what was just typed.
        pump_gtk();
        return field_ ? gtk_entry_get_text(GTK_ENTRY(field_)) : "";
    }
    void set_text_field_text(const std::string& utf8) override {
        if (!field_) return;
        gtk_entry_set_text(GTK_ENTRY(field_), utf8.c_str());
        // Position -1 puts the caret behind the last character.
        gtk_editable_set_position(GTK_EDITABLE(field_), -1);
    }
    void focus_text_field() override {
        if (!field_) return;
        take_field_answer();
        gtk_widget_grab_focus(field_);
        pump_gtk();
    }
    void close_text_field() override {
        if (!field_) return;
        gtk_widget_destroy(field_);
        // Cleared before GTK is pumped: handlers that run there test `field_` and would otherwise
        // reach a destroyed widget.
        field_ = nullptr;
        if (area_) gtk_widget_grab_focus(area_);
        pump_gtk();
    }

    void open_debug_window() override {
        // A second call leaves the open window as it is.
        if (debug_window_) return;
        debug_window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_title(GTK_WINDOW(debug_window_), "デバッグウィンドウ");
        if (window_) gtk_window_set_transient_for(GTK_WINDOW(debug_window_), GTK_WINDOW(window_));
        gtk_window_set_default_size(GTK_WINDOW(debug_window_), std::max(width_, 320), 160);
        GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
        GtkWidget* scroller = gtk_scrolled_window_new(nullptr, nullptr);
        debug_view_ = gtk_text_view_new();
        gtk_text_view_set_editable(GTK_TEXT_VIEW(debug_view_), FALSE);
        gtk_text_view_set_monospace(GTK_TEXT_VIEW(debug_view_), TRUE);
        gtk_container_add(GTK_CONTAINER(scroller), debug_view_);
        GtkWidget* step = gtk_check_button_new_with_label("ステップ実行");
        gtk_box_pack_start(GTK_BOX(box), scroller, TRUE, TRUE, 0);
        gtk_box_pack_start(GTK_BOX(box), step, FALSE, FALSE, 0);
        gtk_container_add(GTK_CONTAINER(debug_window_), box);
        g_signal_connect(step, "toggled", G_CALLBACK(+[](GtkToggleButton* b, gpointer self) {
                             Event ev;
                             ev.type = EventType::DebugStepToggled;
                             ev.checked = gtk_toggle_button_get_active(b);
                             static_cast<DesktopPlatform*>(self)->common_.push(ev);
                         }),
                         this);
        g_signal_connect(debug_window_, "delete-event",
                         G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                             auto* p = static_cast<DesktopPlatform*>(self);
                             // The window is destroyed here and the state cleared before the event
                             // is queued. TRUE then keeps GTK from destroying it a second time.
                             p->close_debug_window();
                             Event ev;
                             ev.type = EventType::DebugClosed;
                             p->common_.push(ev);
                             return TRUE;
                         }),
                         this);
        // Below the main window, left edges aligned, 40 pixels under the screen's height.
        if (window_) {
            int x = 0, y = 0;
            gtk_window_get_position(GTK_WINDOW(window_), &x, &y);
            // With the main window at y 100 and a screen 480 high, the debug window goes to y 620.
            gtk_window_move(GTK_WINDOW(debug_window_), x, y + height_ + 40);
        }
        gtk_widget_show_all(debug_window_);
        common_.debug_open = true;
        // Text set while no debug window was open has been kept and appears now.
        show_debug_text();
        pump_gtk();
    }

    // May be called with no window open, as the destructor does. Destroying the window takes the
    // text view with it, so both pointers are cleared, and the next window starts with empty text.
    void close_debug_window() override {
        if (debug_window_) gtk_widget_destroy(debug_window_);
        debug_window_ = nullptr;
        debug_view_ = nullptr;
        common_.debug_open = false;
        common_.debug_text.clear();
    }

    void set_debug_text(const std::string& utf8) override {
        // Unchanged text is not set again, which would also move the view back to the end.
        if (utf8 == common_.debug_text) return;
        common_.debug_text = utf8;
        show_debug_text();
    }
    std::string debug_text() const override { return common_.debug_text; }

    bool poll_event(Event& ev) override {
        // Right after a pump (the wait's, which brought the event being handled) the display
        // connection has nothing new to say; a wait's loop polls twice per event besides.
        if (!pumped_within(poll_pump_gap)) pump_gtk();
        return common_.next_event(now_ms(), ev);
    }
    bool take_close_request(Event& ev) override {
        pump_gtk();
        return common_.take_signal_close(ev) || common_.take_queued_close(ev);
    }
    void awaiting_player() override {
        // A player is at the window; only a finished input script of an automated run ends here.
        if (common_.has_script()) common_.awaiting_player(now_ms());
    }
    void start_scripted_input() override { common_.start_scripted_input(now_ms()); }
    void set_timer(uint32_t period_ms) override { common_.set_timer(now_ms(), period_ms); }

    // Blocks in GLib's poll until an event, a paint or the deadline: an idle wait costs a wake-up
    // per thing due instead of one per step.
    void wait_for_event(uint32_t until, uint32_t step_ms, bool timer_wakes) override {
        uint32_t now = now_ms();
        // At least one step, as the wait loops always slept; an automated run keeps polling, so
        // its scripted input comes on time.
        if (static_cast<int32_t>(until - now) < static_cast<int32_t>(step_ms) || common_.has_script())
            until = now + step_ms;
        // Controllers are polled, not heard; a signal to another thread reaches no poll here.
        const uint32_t longest = controllers_.empty() ? 250 : 10;
        if (static_cast<int32_t>(until - now) > static_cast<int32_t>(longest)) until = now + longest;
        for (bool first = true;; first = false) {
            // A wait comes here from a poll that has just pumped; GLib's poll below still sees
            // what the display sends from now on.
            if (!first || !pumped_within(poll_pump_gap)) pump_gtk();
            if (common_.pending() > 0 || common_.signal_pending() || (timer_wakes && common_.timer_due(now)))
                return;
            now = now_ms();
            if (static_cast<int32_t>(until - now) <= 0) return;
            uint32_t ms = until - now;
            if (const int32_t tick = common_.timer_due_in(now); timer_wakes && tick >= 0)
                ms = std::min(ms, static_cast<uint32_t>(tick));
            release_freed_memory();
            bool fired = false;
            const guint source = g_timeout_add(
                ms,
                +[](gpointer flag) -> gboolean {
                    *static_cast<bool*>(flag) = true;
                    return G_SOURCE_REMOVE;
                },
                &fired);
            g_main_context_iteration(nullptr, TRUE);
            if (!fired) g_source_remove(source);
            now = now_ms();
        }
    }
    bool key_down(Key key) override { return common_.key_down(key); }

    void pointer_position(int& x, int& y) override {
        common_.pointer(x, y);
        // An input script moves the pointer: where the real one rests must not change the run.
        if (common_.has_script()) return;
        double wx = 0, wy = 0;
        if (!pointer_in_area(wx, wy)) return;
        const int aw = gtk_widget_get_allocated_width(area_), ah = gtk_widget_get_allocated_height(area_);
        const FramePainter::Placement p = painter_.placement(aw, ah);
        if (p.width <= 0 || p.height <= 0) return;
        // Not clamped: outside the picture the position lies outside the screen.
        x = static_cast<int>(std::floor((wx - p.x) * painter_.width() / p.width));
        y = static_cast<int>(std::floor((wy - p.y) * painter_.height() / p.height));
    }

    void set_clipboard_text(const std::string& utf8) override {
        gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), utf8.c_str(), -1);
    }
    std::string clipboard_text() override {
        // GTK handles events while it waits for the owner of the clipboard, so input may be queued
        // during this call. The result is null when the clipboard holds no text.
        gchar* text = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
        std::string out = text ? text : "";
        g_free(text);
        return out;
    }

    void warp_pointer(int x, int y) override {
        // The position is recorded first, so it holds even when there is no window or device to
        // move.
        common_.warp(x, y);
        GdkWindow* win = area_ ? gtk_widget_get_window(area_) : nullptr;
        GdkDevice* device = pointer_device();
        if (!win || !device || painter_.width() <= 0 || painter_.height() <= 0) return;
        const int aw = gtk_widget_get_allocated_width(area_), ah = gtk_widget_get_allocated_height(area_);
        const FramePainter::Placement p = painter_.placement(aw, ah);
        // Aims at the middle of the pixel, so reading the position back rounds to the same one: at
        // double size from x 100, pixel 320 goes to 741, which gives 320.5 and thus 320 again.
        const double wx = p.x + (x + 0.5) * p.width / painter_.width();
        const double wy = p.y + (y + 0.5) * p.height / painter_.height();
        int rx = 0, ry = 0;
        gdk_window_get_root_coords(win, static_cast<int>(wx), static_cast<int>(wy), &rx, &ry);
        gdk_device_warp(device, gdk_window_get_screen(win), rx, ry);
    }
    size_t pending_events() override {
        // Input still inside GTK is queued first and so is part of the count.
        pump_gtk();
        return common_.pending();
    }
    size_t remove_pending_events(const std::function<bool(const Event&)>& match, size_t limit) override {
        // Pumped first, so matching input that GTK still holds is removed as well and does not
        // turn up right afterwards.
        pump_gtk();
        return common_.remove_pending(match, limit);
    }

    bool shows_dialogs() const override { return !common_.has_script(); }

    MessageBoxResult message_box(const std::string& title, const std::string& text, MessageBoxButtons buttons,
                                 MessageBoxIcon icon) override {
        // An automated run never blocks on a dialog: the script answers, or the default does.
        if (common_.has_script()) {
            auto answer = common_.scripted_answer();
            std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
            return answer ? parse_answer(*answer, buttons) : default_answer(buttons);
        }
        GtkMessageType type = icon == MessageBoxIcon::Question      ? GTK_MESSAGE_QUESTION
                              : icon == MessageBoxIcon::Warning     ? GTK_MESSAGE_WARNING
                              : icon == MessageBoxIcon::Stop        ? GTK_MESSAGE_ERROR
                              : icon == MessageBoxIcon::Information ? GTK_MESSAGE_INFO
                                                                    : GTK_MESSAGE_OTHER;
        const bool always = buttons == MessageBoxButtons::YesAlwaysNo;
        // GTK's own response codes are negative, so a positive one cannot clash with them.
        constexpr gint always_response = 1;
        GtkButtonsType b = always                                   ? GTK_BUTTONS_NONE
                           : buttons == MessageBoxButtons::YesNo    ? GTK_BUTTONS_YES_NO
                           : buttons == MessageBoxButtons::OkCancel ? GTK_BUTTONS_OK_CANCEL
                                                                    : GTK_BUTTONS_OK;
        // The text goes in as an argument of `%s`, so percent signs in it are not taken for format
        // codes. A hidden main window is not used as parent.
        GtkWidget* dialog =
            gtk_message_dialog_new(window_ && gtk_widget_get_visible(window_) ? GTK_WINDOW(window_) : nullptr,
                                   GTK_DIALOG_MODAL, type, b, "%s", text.c_str());
        if (always) {
            gtk_dialog_add_buttons(GTK_DIALOG(dialog), "_Yes", GTK_RESPONSE_YES, "_Always for this game",
                                   always_response, "_No", GTK_RESPONSE_NO, nullptr);
            // Enter must not give a lasting permission by accident, so No is the default here.
            gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_NO);
        }
        if (!always) {
            // Enter answers the default button, as the scripted default does: Yes or OK.
            const MessageBoxResult d = default_answer(buttons);
            const gint response = d == MessageBoxResult::Yes      ? GTK_RESPONSE_YES
                                  : d == MessageBoxResult::No     ? GTK_RESPONSE_NO
                                  : d == MessageBoxResult::Cancel ? GTK_RESPONSE_CANCEL
                                                                  : GTK_RESPONSE_OK;
            gtk_dialog_set_default_response(GTK_DIALOG(dialog), response);
            if (GtkWidget* button = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), response))
                gtk_widget_grab_focus(button);
        }
        gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
        gint r = gtk_dialog_run(GTK_DIALOG(dialog));
        gtk_widget_destroy(dialog);
        pump_gtk();
        // Closing the dialog without a button counts as No.
        if (always)
            return r == GTK_RESPONSE_YES  ? MessageBoxResult::Yes
                   : r == always_response ? MessageBoxResult::Always
                                          : MessageBoxResult::No;
        switch (r) {
        case GTK_RESPONSE_YES:
            return MessageBoxResult::Yes;
        case GTK_RESPONSE_NO:
            return MessageBoxResult::No;
        case GTK_RESPONSE_OK:
            return MessageBoxResult::Ok;
        // Reached by Cancel, by Escape and by closing the dialog. The answer is the refusing one
        // of the buttons offered, or Ok where that is the only button.
        default:
            return buttons == MessageBoxButtons::YesNo ? MessageBoxResult::No
                   : buttons == MessageBoxButtons::Ok  ? MessageBoxResult::Ok
                                                       : MessageBoxResult::Cancel;
        }
    }

    DialogResult run_dialog(Dialog& dialog) override {
        // An automated run never blocks on a dialog: the script answers, or the defaults do.
        if (common_.has_script()) return common_.answer_dialog(dialog);
        DialogResult result;
        try {
            result = run_gtk_dialog(
                window_ && gtk_widget_get_visible(window_) ? GTK_WINDOW(window_) : nullptr, dialog);
        } catch (...) {
            // GTK is pumped on failure as well, so a dialog that was taken down does not linger on
            // the screen while the error travels on.
            pump_gtk();
            throw;
        }
        pump_gtk();
        return result;
    }

    bool open_audio(int rate, AudioPull pull, BoundaryFailures& failures) override {
        // The old device has to be stopped before `pull_` is replaced, because its thread may be
        // calling it.
        close_audio();
        if (!SDL_WasInit(SDL_INIT_AUDIO)) return false;
        pull_ = std::move(pull);
        audio_failures_ = &failures;
        audio_failed_.store(false);
        SDL_AudioSpec want{};
        want.freq = rate;
        want.format = AUDIO_S16SYS;
        want.channels = 2;
        // The buffer holds 1024 frames, about 23 ms at 44100 Hz.
        want.samples = 1024;
        want.userdata = this;
        want.callback = [](void* data, Uint8* stream, int len) {
            // SDL's device thread is C: an exception from the mixer is kept for the engine, and
            // the device plays silence from then on.
            auto* self = static_cast<DesktopPlatform*>(data);
            if (!self->audio_failed_.load(std::memory_order_relaxed) &&
                call_for_c(*self->audio_failures_, "the audio output",
                           [&] { self->pull_(reinterpret_cast<int16_t*>(stream), len / 4); }))
                return;
            // Stays set until `open_audio` runs again, so a mixer that threw is not called for
            // each further buffer.
            self->audio_failed_.store(true, std::memory_order_relaxed);
            std::memset(stream, 0, static_cast<size_t>(len));
        };
        // No format changes are allowed, so SDL converts for the device and the callback can count
        // on stereo 16-bit samples. A frame is 4 bytes: 4096 bytes are 1024 frames.
        audio_ = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
        if (audio_ == 0) {
            pull_ = nullptr;
            return false;
        }
        // SDL opens a device paused; the callback starts to be called from here on.
        SDL_PauseAudioDevice(audio_, 0);
        return true;
    }

    void close_audio() override {
        // Closing waits for a running callback to finish. Only after that may `pull_` and the
        // failure pointer be cleared.
        if (audio_ != 0) SDL_CloseAudioDevice(audio_);
        audio_ = 0;
        pull_ = nullptr;
        audio_failures_ = nullptr;
    }

    LocalTime local_time() override {
        std::time_t now = std::time(nullptr);
        std::tm tm{};
        localtime_r(&now, &tm);
        LocalTime lt;
        // The C library counts years from 1900 and months from 0, so 125 and 0 become 2025 and 1.
        lt.year = tm.tm_year + 1900;
        lt.month = tm.tm_mon + 1;
        lt.day = tm.tm_mday;
        lt.hour = tm.tm_hour;
        lt.minute = tm.tm_min;
        lt.second = std::min(tm.tm_sec, 59); // a leap second reads as the one before it
        return lt;
    }

    bool open_with_desktop(const std::string& target) override {
        // True means that the program was started, not that the target could be opened.
        return launcher_.start({"xdg-open", target}, false) != nullptr;
    }

    std::unique_ptr<StartedProgram> start_program(const std::vector<std::string>& args,
                                                  bool control) override {
        return launcher_.start(args, control);
    }

private:
    // Searches submenus too and goes on after a match. Only command entries are compared, so a
    // submenu or separator with the same number stays untouched.
    static void remember_check(std::vector<MenuItem>& items, int command, bool checked) {
        for (auto& item : items) {
            if (item.kind == MenuItem::Kind::Command && item.command == command) item.checked = checked;
            remember_check(item.children, command, checked);
        }
    }

    GtkWidget* new_menu_row() {
        GtkWidget* row = gtk_menu_bar_new();
        gtk_style_context_add_class(gtk_widget_get_style_context(row), "velmor-menu");
        gtk_box_pack_start(GTK_BOX(menubar_), row, FALSE, FALSE, 0);
        return row;
    }

    // Fills rows greedily. What the bar asks for beyond the sum of its entries is its own padding
    // and is taken off the room: at width 640 with 20 of padding, 620 remain, so three entries of
    // 200 fit and the fourth starts a new row.
    void wrap_menu_rows(GtkWidget* first, const std::vector<GtkWidget*>& entries) {
        int all = 0, sum = 0;
        std::vector<int> widths;
        for (GtkWidget* e : entries) {
            int w = 0;
            gtk_widget_get_preferred_width(e, nullptr, &w);
            widths.push_back(w);
            sum += w;
        }
        gtk_widget_get_preferred_width(first, nullptr, &all);
        // Remembered even when nothing wraps: the resize handler compares with it to tell whether
        // a rebuild is due.
        wrapped_width_ = menu_room();
        const int room = wrapped_width_ - std::max(all - sum, 0);
        GtkWidget* row = first;
        int used = 0;
        for (size_t i = 0; i < entries.size(); ++i) {
            // An entry wider than the whole room still gets placed, since a row with nothing in it
            // is never broken.
            if (used > 0 && used + widths[i] > room) {
                row = new_menu_row();
                used = 0;
            }
            if (row != first) {
                // Keeps the entry alive between leaving the first row and joining the new one.
                g_object_ref(entries[i]);
                gtk_container_remove(GTK_CONTAINER(first), entries[i]);
                gtk_menu_shell_append(GTK_MENU_SHELL(row), entries[i]);
                g_object_unref(entries[i]);
            }
            used += widths[i];
        }
        // Rows added on the way were created hidden.
        gtk_widget_show_all(menubar_);
    }

    static bool manager_does_full_screen() { return window_manager_does_full_screen(); }

    // Falls back step by step: the window's monitor, the primary one, the first one, and finally a
    // rectangle of the game's own size, so the result can be used without a check.
    GdkRectangle monitor_geometry() const {
        GdkRectangle r{0, 0, width_, height_};
        GdkDisplay* display = gdk_display_get_default();
        GdkMonitor* monitor = nullptr;
        if (display && window_ && gtk_widget_get_window(window_))
            monitor = gdk_display_get_monitor_at_window(display, gtk_widget_get_window(window_));
        if (!monitor && display) monitor = gdk_display_get_primary_monitor(display);
        if (!monitor && display) monitor = gdk_display_get_monitor(display, 0);
        if (monitor) gdk_monitor_get_geometry(monitor, &r);
        return r;
    }

    // An empty menu bar (after `resetmenu`) takes no room.
    bool menu_shown() const { return menu_visible_ && !menu_empty_; }

    void show_debug_text() {
        if (!debug_view_) return;
        GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(debug_view_));
        gtk_text_buffer_set_text(buffer, common_.debug_text.c_str(), -1);
        GtkTextIter end;
        // Fetched after the text is set, because a change to the buffer invalidates earlier
        // iterators.
        gtk_text_buffer_get_end_iter(buffer, &end);
        gtk_text_view_scroll_to_iter(GTK_TEXT_VIEW(debug_view_), &end, 0, FALSE, 0, 0);
    }

    void pump_gtk() {
        // Bounded, so a flood of events cannot keep the engine from its own work.
        for (int i = 0; i < 200 && gtk_events_pending(); ++i) gtk_main_iteration_do(FALSE);
        pump_controllers();
        last_pump_ = std::chrono::steady_clock::now();
    }
    bool pumped_within(std::chrono::microseconds gap) const {
        return std::chrono::steady_clock::now() - last_pump_ < gap;
    }

    static GdkDevice* pointer_device() {
        GdkDisplay* display = gdk_display_get_default();
        GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
        return seat ? gdk_seat_get_pointer(seat) : nullptr;
    }

    // Asks the device for its present position instead of the last motion event. The coordinates
    // are relative to the drawing area and can lie outside it; on false they are left as they
    // were.
    bool pointer_in_area(double& wx, double& wy) {
        GdkWindow* win = area_ ? gtk_widget_get_window(area_) : nullptr;
        GdkDevice* device = pointer_device();
        if (!win || !device) return false;
        gdk_window_get_device_position_double(win, device, &wx, &wy, nullptr);
        return true;
    }

    // Game controllers, opened as they are plugged in; their buttons join the event queue as
    // the keys and clicks they stand for.
    void pump_controllers() {
        if (!SDL_WasInit(SDL_INIT_GAMECONTROLLER)) return;
        // Every 10 ms at most: a press is not missed (SDL queues it), and idle waits stay cheap.
        const auto now = std::chrono::steady_clock::now();
        if (now - last_controller_pump_ < std::chrono::milliseconds(10)) return;
        last_controller_pump_ = now;
        SDL_PumpEvents();
        SDL_Event events[32];
        // Takes batches of 32 until none are left. The range covers the controller events; axis
        // motion is fetched with them and then ignored by `controller_event`.
        for (;;) {
            const int n = SDL_PeepEvents(events, 32, SDL_GETEVENT, SDL_CONTROLLERAXISMOTION,
                                         SDL_CONTROLLERDEVICEREMAPPED);
            if (n <= 0) break;
            for (int i = 0; i < n; ++i) controller_event(events[i]);
        }
        // The joystick layer's own events are not used: dropped so the queue stays empty.
        SDL_FlushEvents(SDL_JOYAXISMOTION, SDL_JOYDEVICEREMOVED);
    }

    void controller_event(const SDL_Event& e) {
        switch (e.type) {
        case SDL_CONTROLLERDEVICEADDED:
            // On arrival `which` is a device index; on removal it is an instance id, hence the
            // different lookup below. The two numbers must not be mixed.
            if (SDL_IsGameController(e.cdevice.which)) {
                if (SDL_GameController* c = SDL_GameControllerOpen(e.cdevice.which))
                    controllers_.push_back(c);
            }
            break;
        case SDL_CONTROLLERDEVICEREMOVED:
            if (SDL_GameController* c = SDL_GameControllerFromInstanceID(e.cdevice.which)) {
                SDL_GameControllerClose(c);
                // Dropped from the list so the destructor does not close it again.
                std::erase(controllers_, c);
            }
            break;
        case SDL_CONTROLLERBUTTONDOWN:
        case SDL_CONTROLLERBUTTONUP: {
            PadButton b;
            switch (e.cbutton.button) {
            case SDL_CONTROLLER_BUTTON_A:
                b = PadButton::A;
                break;
            case SDL_CONTROLLER_BUTTON_B:
                b = PadButton::B;
                break;
            case SDL_CONTROLLER_BUTTON_START:
                b = PadButton::Start;
                break;
            case SDL_CONTROLLER_BUTTON_DPAD_UP:
                b = PadButton::Up;
                break;
            case SDL_CONTROLLER_BUTTON_DPAD_DOWN:
                b = PadButton::Down;
                break;
            case SDL_CONTROLLER_BUTTON_DPAD_LEFT:
                b = PadButton::Left;
                break;
            case SDL_CONTROLLER_BUTTON_DPAD_RIGHT:
                b = PadButton::Right;
                break;
            case SDL_CONTROLLER_BUTTON_LEFTSHOULDER:
                b = PadButton::LeftShoulder;
                break;
            case SDL_CONTROLLER_BUTTON_RIGHTSHOULDER:
                b = PadButton::RightShoulder;
                break;
            // Buttons without a counterpart are ignored.
            default:
                return;
            }
            common_.pad(b, e.type == SDL_CONTROLLERBUTTONDOWN);
            break;
        }
        default:
            break;
        }
    }

    // Calls itself for submenus, so menus may nest to any depth. A new widget has no parent yet;
    // the caller has to append it.
    GtkWidget* build_item(const MenuItem& item) {
        if (item.kind == MenuItem::Kind::Separator) return gtk_separator_menu_item_new();
        if (item.kind == MenuItem::Kind::Submenu) {
            GtkWidget* w = gtk_menu_item_new_with_label(item.label.c_str());
            GtkWidget* sub = gtk_menu_new();
            for (const auto& child : item.children)
                gtk_menu_shell_append(GTK_MENU_SHELL(sub), build_item(child));
            gtk_menu_item_set_submenu(GTK_MENU_ITEM(w), sub);
            return w;
        }
        GtkWidget* w;
        if (item.checkable) {
            w = gtk_check_menu_item_new_with_label(item.label.c_str());
            // Set before the handler is connected, so a mark present from the start does not send
            // a command.
            gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(w), item.checked);
            check_items_.emplace_back(item.command, w);
        } else {
            w = gtk_menu_item_new_with_label(item.label.c_str());
        }
        g_object_set_data(G_OBJECT(w), "velmor-command", GINT_TO_POINTER(item.command));
        g_signal_connect(w, "activate", G_CALLBACK(+[](GtkMenuItem* mi, gpointer self) {
                             auto* p = static_cast<DesktopPlatform*>(self);
                             // Stops the activations that come from setting marks in code,
                             // including the one caused by the undo below.
                             if (p->updating_menu_) return;
                             if (GTK_IS_CHECK_MENU_ITEM(mi)) {
                                 // The engine decides the check marks; undo GTK's own toggle.
                                 p->updating_menu_ = true;
                                 gtk_check_menu_item_set_active(
                                     GTK_CHECK_MENU_ITEM(mi),
                                     !gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(mi)));
                                 p->updating_menu_ = false;
                             }
                             Event ev;
                             ev.type = EventType::MenuCommand;
                             // The command number was stored in the item itself, so one handler
                             // serves all entries. For a checkable entry the visible mark changes
                             // later, when the engine answers with `set_menu_checked`.
                             ev.command = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(mi), "velmor-command"));
                             p->common_.push(ev);
                         }),
                         this);
        return w;
    }

    // Sizes the window to the screen plus the menu rows and centres it on the primary monitor. On
    // a 1920 by 1080 work area a 640 by 480 screen with a 25 pixel menu goes to 640, 288. In full
    // screen it does nothing, as the window covers the monitor then.
    void fit_window() {
        if (!window_ || fullscreen_) return;
        int menu_h = 0;
        if (menu_shown() && menubar_) {
            GList* children = gtk_container_get_children(GTK_CONTAINER(menubar_));
            if (children) gtk_widget_get_preferred_height(menubar_, nullptr, &menu_h);
            g_list_free(children);
        }
        gtk_window_resize(GTK_WINDOW(window_), width_, height_ + menu_h);
        GdkDisplay* display = gdk_display_get_default();
        GdkMonitor* monitor = display ? gdk_display_get_primary_monitor(display) : nullptr;
        if (!monitor && display) monitor = gdk_display_get_monitor(display, 0);
        if (monitor) {
            GdkRectangle area;
            gdk_monitor_get_workarea(monitor, &area);
            // Centre the client area as the engine always has: half the desktop minus half the screen.
            gtk_window_move(GTK_WINDOW(window_), area.x + area.width / 2 - width_ / 2,
                            area.y + area.height / 2 - (height_ + menu_h) / 2);
        }
    }

    void draw(GtkWidget* w, cairo_t* cr) {
        // The picture to be brought up to date may lie in memory the server is still reading.
        if (shm_ && painter_.has_pending()) shm_->wait();
        painter_.paint(cr, gtk_widget_get_allocated_width(w), gtk_widget_get_allocated_height(w));
    }

    // Presents go straight onto the window from shared memory where the display allows it and
    // nothing of GTK's lies over the picture: GTK's paint, with its buffer cleared and copied
    // every time, is left for exposes, changes of size and the bars.
    bool direct_ready() {
        if (!area_ || !gtk_widget_get_mapped(area_) || field_) return false;
        GdkWindow* win = gtk_widget_get_window(area_);
        if (!win || gdk_window_get_scale_factor(win) != 1) return false;
        if (!shm_tried_) {
            shm_tried_ = true;
            shm_ = ShmImage::open(win);
        }
        return shm_ != nullptr;
    }

    // What of the menu bar's frame `holder` (in the picture's widget) the rows of the bar paint
    // over with an opaque colour: their content boxes (margins, borders and padding are not
    // counted on), none whose colour lets the picture through or whose corners are round.
    std::vector<FrameArea> menu_cover(const FrameArea& holder) {
        std::vector<FrameArea> boxes;
        if (!menubar_ || gtk_widget_get_opacity(menubar_) < 1.0 || gtk_widget_get_opacity(menu_holder_) < 1.0)
            return boxes;
        GList* rows = gtk_container_get_children(GTK_CONTAINER(menubar_));
        for (GList* r = rows; r; r = r->next) {
            GtkWidget* row = GTK_WIDGET(r->data);
            if (!gtk_widget_get_visible(row) || gtk_widget_get_opacity(row) < 1.0) continue;
            GtkStyleContext* style = gtk_widget_get_style_context(row);
            const GtkStateFlags state = gtk_style_context_get_state(style);
            GdkRGBA* colour = nullptr;
            int radius = 0;
            gtk_style_context_get(style, state, "background-color", &colour, "border-radius", &radius, nullptr);
            const bool opaque = colour && colour->alpha >= 1.0;
            if (colour) gdk_rgba_free(colour);
            int x = 0, y = 0;
            if (!opaque || radius != 0 || !gtk_widget_translate_coordinates(row, area_, 0, 0, &x, &y)) continue;
            GtkBorder margin{}, border{}, padding{};
            gtk_style_context_get_margin(style, state, &margin);
            gtk_style_context_get_border(style, state, &border);
            gtk_style_context_get_padding(style, state, &padding);
            const int left = margin.left + border.left + padding.left, top = margin.top + border.top + padding.top;
            const FrameArea box{
                x + left, y + top,
                gtk_widget_get_allocated_width(row) - left - margin.right - border.right - padding.right,
                gtk_widget_get_allocated_height(row) - top - margin.bottom - border.bottom - padding.bottom};
            // The frame shows only its own part of a wider bar.
            if (const FrameArea shown = intersect_areas(box, holder); !shown.empty()) boxes.push_back(shown);
        }
        g_list_free(rows);
        return boxes;
    }

    // Once a frame of the frame clock: what the presents since the last one changed, scaled into
    // the shared memory and put onto the window.
    static gboolean on_tick(GtkWidget*, GdkFrameClock*, gpointer self) {
        return static_cast<DesktopPlatform*>(self)->tick();
    }
    gboolean tick() {
        if (!direct_ready()) {
            // Something came over the picture meanwhile: GTK paints it, as it does without us.
            tick_ = 0;
            gtk_widget_queue_draw(area_);
            return G_SOURCE_REMOVE;
        }
        // The last put not read yet: the next frame, unless the server is that far behind.
        if (shm_->busy() && ++busy_ticks_ < 4) return G_SOURCE_CONTINUE;
        busy_ticks_ = 0;
        shm_->wait();
        const int aw = gtk_widget_get_allocated_width(area_), ah = gtk_widget_get_allocated_height(area_);
        const FramePainter::Placement p = painter_.placement(aw, ah);
        if (shm_->width() != p.width || shm_->height() != p.height || !painter_.uses_shown_memory()) {
            painter_.use_shown_memory(nullptr, 0, 0, 0);
            if ((shm_->width() != p.width || shm_->height() != p.height) && !shm_->resize(p.width, p.height)) {
                shm_.reset();
                tick_ = 0;
                gtk_widget_queue_draw(area_);
                return G_SOURCE_REMOVE;
            }
            painter_.use_shown_memory(shm_->data(), shm_->width(), shm_->height(), shm_->stride());
        }
        const FrameArea a = painter_.update_shown(aw, ah);
        tick_ = 0;
        if (a.empty()) return G_SOURCE_REMOVE;
        // The menu bar over the picture in full screen: GTK paints what lies under it, with it.
        const FrameArea changed{p.x + a.x, p.y + a.y, a.width, a.height};
        FrameArea menu{};
        if (fullscreen_ && gtk_widget_get_visible(menu_holder_) &&
            gtk_widget_translate_coordinates(menu_holder_, area_, 0, 0, &menu.x, &menu.y)) {
            menu.width = gtk_widget_get_allocated_width(menu_holder_);
            menu.height = gtk_widget_get_allocated_height(menu_holder_);
        }
        const FrameArea under = intersect_areas(changed, menu);
        // Where the bar's own background covers the picture, nothing under it shows.
        std::vector<FrameArea> repaint;
        if (!under.empty()) repaint.push_back(under);
        if (!repaint.empty())
            for (const FrameArea& box : menu_cover(menu)) {
                std::vector<FrameArea> left;
                for (const FrameArea& r : repaint)
                    for (const FrameArea& piece : subtract_area(r, box)) left.push_back(piece);
                repaint = std::move(left);
            }
        for (const FrameArea& r : repaint) gtk_widget_queue_draw_area(area_, r.x, r.y, r.width, r.height);
        for (const FrameArea& r : subtract_area(changed, under))
            shm_->put(gtk_widget_get_window(area_), r.x - p.x, r.y - p.y, r.width, r.height, r.x, r.y);
        return G_SOURCE_REMOVE;
    }

    // The field lies where its screen rectangle is shown, scaled as the picture is.
    void place_text_field() {
        if (!field_ || !area_ || width_ <= 0) return;
        const auto p =
            painter_.placement(gtk_widget_get_allocated_width(area_), gtk_widget_get_allocated_height(area_));
        // The picture keeps its aspect ratio, so the width alone gives the scale. A 640 wide
        // screen shown 1280 wide has scale 2, which puts x 50 at 100 plus the picture's left edge.
        const double scale = p.width > 0 ? static_cast<double>(p.width) / width_ : 1.0;
        const auto at = [&](int v) { return static_cast<int>(v * scale + 0.5); };
        const TextFieldPlace& f = field_place_;
        const int x = p.x + at(f.x), y = p.y + at(f.y);
        // Changed only when different: a new margin or size asks for another layout, which calls
        // this method again through the area's size signal.
        if (gtk_widget_get_margin_start(field_) != x) gtk_widget_set_margin_start(field_, x);
        if (gtk_widget_get_margin_top(field_) != y) gtk_widget_set_margin_top(field_, y);
        int w = 0, h = 0;
        gtk_widget_get_size_request(field_, &w, &h);
        // At least 1 pixel, so a tiny field does not round to a request of nothing.
        if (w != std::max(at(f.width), 1) || h != std::max(at(f.height), 1))
            gtk_widget_set_size_request(field_, std::max(at(f.width), 1), std::max(at(f.height), 1));
    }

    // An automated run types nothing: the input script's `answer` is the text.
    void take_field_answer() {
        if (!field_ || !common_.has_script()) return;
        if (auto answer = common_.scripted_answer()) set_text_field_text(*answer);
    }

    // Converts from widget to screen coordinates before queueing. GTK numbers the buttons 1 left,
    // 2 middle and 3 right; others return before the position is stored.
    void mouse(EventType type, double wx, double wy, guint button) {
        Event ev;
        ev.type = type;
        painter_.to_screen(wx, wy, gtk_widget_get_allocated_width(area_),
                           gtk_widget_get_allocated_height(area_), ev.x, ev.y);
        if (type != EventType::MouseMove) {
            if (button == 1)
                ev.button = MouseButton::Left;
            else if (button == 3)
                ev.button = MouseButton::Right;
            else if (button == 2)
                ev.button = MouseButton::Middle;
            else
                return;
        }
        // Kept for `scroll`, whose events reuse the last position instead of converting their own.
        pointer_x_ = ev.x;
        pointer_y_ = ev.y;
        common_.push(ev);
    }

    // Turns each vertical scroll event into one step of 120, positive for up, however small a
    // smooth delta is: -0.1 gives 120 as well. Purely horizontal movement is dropped.
    void scroll(GdkEventScroll* e) {
        Event ev;
        ev.type = EventType::Wheel;
        ev.x = pointer_x_;
        ev.y = pointer_y_;
        if (e->direction == GDK_SCROLL_UP)
            ev.wheel = 120;
        else if (e->direction == GDK_SCROLL_DOWN)
            ev.wheel = -120;
        else if (e->direction == GDK_SCROLL_SMOOTH && e->delta_y != 0)
            ev.wheel = e->delta_y < 0 ? 120 : -120;
        else
            return;
        common_.push(ev);
    }

    // With the text field focused, the engine gets just Tab, Return and Escape, and the rest goes
    // to GTK. Otherwise a known key is queued as key down or up, and a press may add a character
    // event behind it.
    gboolean key(GdkEventKey* e, bool down) {
        Key k = key_from_gdk(e->keyval);
        if (field_ && gtk_widget_has_focus(field_)) {
            // The input method sees every key first: Return may end a composition, not the field.
            if (gtk_entry_im_context_filter_keypress(GTK_ENTRY(field_), e)) return TRUE;
            // FALSE lets GTK deliver the key to the entry, which edits its text.
            if (k != Key::Tab && k != Key::Return && k != Key::Escape) return FALSE;
            Event ev;
            ev.type = down ? EventType::KeyDown : EventType::KeyUp;
            ev.key = k;
            common_.push(ev);
            return TRUE;
        }
        // Menu mnemonics and accelerators of GTK itself stay available through Alt.
        if (k == Key::None) return FALSE;
        Event ev;
        ev.type = down ? EventType::KeyDown : EventType::KeyUp;
        ev.key = k;
        common_.push(ev);
        if (down) {
            // The engine expects the control codes for these four keys, so they are given directly
            // instead of asking GDK.
            uint32_t ch = 0;
            if (k == Key::Return)
                ch = 13;
            else if (k == Key::Escape)
                ch = 27;
            else if (k == Key::Tab)
                ch = 9;
            else if (k == Key::Backspace)
                ch = 8;
            else
                ch = gdk_keyval_to_unicode(e->keyval);
            // Combinations with Ctrl or Alt are commands, not typing, and give no character. Shift
            // does count: the key is the same for `a` and `A`, the character differs.
            if (ch != 0 && !(e->state & (GDK_CONTROL_MASK | GDK_MOD1_MASK))) {
                Event c = ev;
                c.type = EventType::Char;
                c.ch = ch;
                common_.push(c);
            }
        }
        return TRUE;
    }

    void simple(EventType type) {
        Event ev;
        ev.type = type;
        common_.push(ev);
    }

    // About to sleep: what loading pictures, sounds and the toolkit's start freed goes back to
    // the system (the C library keeps freed pages in the middle of its heap otherwise). At most
    // once a second, and only when there is a megabyte to give.
    void release_freed_memory() {
        const auto now = std::chrono::steady_clock::now();
        if (now - last_trim_ < std::chrono::seconds(1)) return;
        last_trim_ = now;
#if defined(__GLIBC__) && (__GLIBC__ > 2 || __GLIBC_MINOR__ >= 33)
        if (mallinfo2().fordblks >= (size_t{1} << 20)) malloc_trim(0);
#endif
    }

    PlatformCommon common_;
    ProgramLauncher launcher_;
    std::chrono::steady_clock::time_point last_trim_{};
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point last_pump_{}; // when pump_gtk last finished
    static constexpr std::chrono::microseconds present_pump_gap{1000}, poll_pump_gap{200};
    GtkWidget* window_ = nullptr;
    GtkWidget* box_ = nullptr;
    GtkWidget* overlay_ = nullptr;
    GtkWidget* menubar_ = nullptr;
    GtkWidget* menu_holder_ = nullptr; // menubar_ in a frame that may be smaller than it
    int wrapped_width_ = 0;            // the width the rows were last wrapped at
    guint rewrap_source_ = 0;          // the idle call that wraps the rows again, 0 when none
    GtkWidget* debug_window_ = nullptr;
    GtkWidget* debug_view_ = nullptr;
    GtkWidget* area_ = nullptr;
    GtkWidget* field_ = nullptr; // the edit field over the screen, while one is open
    TextFieldPlace field_place_;
    std::unique_ptr<ShmImage> shm_; // null where the display cannot share memory with us
    bool shm_tried_ = false;
    guint tick_ = 0; // the frame clock callback that puts the next presents, 0 when none
    int busy_ticks_ = 0;
    FramePainter painter_; // after shm_: it may hold the shared memory, so it goes first
    // Command numbers with borrowed widgets, valid until the next `build_menu`.
    std::vector<std::pair<int, GtkWidget*>> check_items_;
    // The engine's description of the menu with its current marks, from which the rows are rebuilt
    // when the width changes.
    std::vector<MenuItem> menu_items_;
    // True while code sets a check mark, so the `activate` handler stays quiet.
    bool updating_menu_ = false;
    bool menu_visible_ = true;
    bool menu_empty_ = false;
    bool fullscreen_ = false;
    // The size of the game's screen, not of the window or the scaled picture.
    int width_ = 0, height_ = 0;
    int pointer_x_ = 0, pointer_y_ = 0;
    std::vector<SDL_GameController*> controllers_;
    std::chrono::steady_clock::time_point last_controller_pump_{};
    SDL_AudioDeviceID audio_ = 0;
    // Called on SDL's audio thread; change it only while no device is open.
    AudioPull pull_;
    // Borrowed from the caller of `open_audio`, so it has to outlive the open device.
    BoundaryFailures* audio_failures_ = nullptr;
    // Atomic because the audio thread sets it and the engine's thread resets it.
    std::atomic<bool> audio_failed_{false};
};

} // namespace

// Lets the constructor's PlatformError through; the module's entry catches it and hands ownership
// of a finished platform to the engine.
std::unique_ptr<Platform> make_gtk_platform(const PlatformOptions& options) {
    return std::make_unique<DesktopPlatform>(options);
}

} // namespace velmor
