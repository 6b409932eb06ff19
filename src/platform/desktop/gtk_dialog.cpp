// A grid of GTK widgets from the dialog description: labels, scales, check and radio buttons,
// drop-down lists, entries and buttons; each change is written back and reported at once.
#include "platform/desktop/gtk_dialog.h"

#include "ext/c_boundary.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace velmor {
namespace {

// Builds a modal GTK window from a Dialog's fields, runs it in a nested main loop and returns the
// index of the button that ended it, or nothing. run_gtk_dialog places each field in a grid
// through build, which connects an input widget's signal to a handler and hands it a Binding. The
// handler writes the widget's state into the field and then calls report, which runs the engine's
// change callback. Handlers, timer and loop share one DialogRun: an exception from a callback is
// kept in its failures, ends the loop through failed_response and is thrown again once the window
// is destroyed.
constexpr gint failed_response = -1000;

// Lives on run_gtk_dialog's stack, while the bindings and the timer hold its address: window and
// timer must both be gone before that function returns.
struct DialogRun {
    Dialog* dialog;
    GtkWidget* window;
    BoundaryFailures failures;
};

// What a widget's signal handler needs: the run and the field (and the choice of a radio button).
struct Binding {
    DialogRun* run;
    // A position in dialog->fields, which is also the response code of a button. A callback that
    // inserted or removed fields while the dialog runs would leave the bindings pointing at the
    // wrong ones.
    size_t index;
    int choice = 0;
};

// Reports a change (or a press) to the engine; false when the engine refused it or failed.
bool report(Binding* b) {
    DialogRun& run = *b->run;
    // Once a failure is kept, the engine is not called again: the dialog is already on its way
    // out. Without a callback every change counts as accepted.
    if (!run.dialog->on_change || run.failures.pending()) return !run.failures.pending();
    bool accepted = call_for_c(run.failures, "the dialog's change callback", false,
                               [&] { return run.dialog->on_change(*run.dialog, b->index); });
    // The exception must not unwind through GTK's C frames, so the loop is ended by a response
    // instead and run_gtk_dialog throws it afterwards.
    if (run.failures.pending()) gtk_dialog_response(GTK_DIALOG(run.window), failed_response);
    return accepted;
}

DialogField& field(Binding* b) {
    return b->run->dialog->fields[b->index];
}

void on_scale(GtkRange* range, gpointer data) {
    auto* b = static_cast<Binding*>(data);
    const DialogField& f = field(b);
    // A range of one value is shown one wider (GTK needs two ends); the value stays in the range.
    int v = std::clamp(static_cast<int>(std::lround(gtk_range_get_value(range))), std::min(f.min, f.max),
                       std::max(f.min, f.max));
    // With min and max both 5 the scale runs from 5 to 6; dragged to 6, the value is clamped back
    // to 5, equals the stored one and is not reported. The same test swallows moves that round to
    // the old value.
    if (v == field(b).value) return;
    field(b).value = v;
    report(b);
}

void on_check(GtkToggleButton* button, gpointer data) {
    auto* b = static_cast<Binding*>(data);
    field(b).value = gtk_toggle_button_get_active(button) ? 1 : 0;
    report(b);
}

void on_radio(GtkToggleButton* button, gpointer data) {
    auto* b = static_cast<Binding*>(data);
    if (!gtk_toggle_button_get_active(button)) return; // the button left is reported with the one chosen
    field(b).value = b->choice;
    report(b);
}

void on_combo(GtkComboBox* combo, gpointer data) {
    auto* b = static_cast<Binding*>(data);
    field(b).value = gtk_combo_box_get_active(combo);
    report(b);
}

void on_entry(GtkEditable* entry, gpointer data) {
    auto* b = static_cast<Binding*>(data);
    field(b).text = gtk_entry_get_text(GTK_ENTRY(entry));
    report(b);
}

void on_button(GtkButton*, gpointer data) {
    auto* b = static_cast<Binding*>(data);
    // The field's index is the response, so the loop in run_gtk_dialog can return it as it is. A
    // refused press sends no response and the dialog stays open.
    if (report(b)) gtk_dialog_response(GTK_DIALOG(b->run->window), static_cast<gint>(b->index));
}

// Returns the outermost widget of the field, so that the caller can disable, hide or attach a
// slider with its end words, or a radio group, as one. Each case sets the initial value before
// connecting the signal; otherwise merely building the dialog would report changes. `bindings`
// takes the extra entries that radio buttons need.
GtkWidget* build(const DialogField& f, Binding* b, std::vector<std::unique_ptr<Binding>>& bindings) {
    using Kind = DialogField::Kind;
    switch (f.kind) {
    case Kind::Label: {
        GtkWidget* w = gtk_label_new(f.label.c_str());
        gtk_label_set_xalign(GTK_LABEL(w), 0);
        return w;
    }
    case Kind::Slider: {
        const bool flat = !f.vertical;
        GtkWidget* w =
            gtk_scale_new_with_range(flat ? GTK_ORIENTATION_HORIZONTAL : GTK_ORIENTATION_VERTICAL,
                                     std::min(f.min, f.max), std::max(f.min, f.max) + (f.min == f.max), 1);
        gtk_scale_set_digits(GTK_SCALE(w), 0);
        gtk_range_set_value(GTK_RANGE(w), f.value);
        gtk_widget_set_size_request(w, flat ? 240 : -1, flat ? -1 : 160);
        g_signal_connect(w, "value-changed", G_CALLBACK(on_scale), b);
        if (f.min_label.empty() && f.max_label.empty()) return w;
        // The end words: above the slider's two ends, or above and below a vertical one.
        GtkWidget* low = gtk_label_new(f.min_label.c_str());
        GtkWidget* high = gtk_label_new(f.max_label.c_str());
        GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 2);
        if (flat) {
            GtkWidget* ends = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
            gtk_box_pack_start(GTK_BOX(ends), low, FALSE, FALSE, 0);
            gtk_box_pack_end(GTK_BOX(ends), high, FALSE, FALSE, 0);
            gtk_box_pack_start(GTK_BOX(box), ends, FALSE, FALSE, 0);
            gtk_box_pack_start(GTK_BOX(box), w, FALSE, FALSE, 0);
        } else {
            gtk_box_pack_start(GTK_BOX(box), low, FALSE, FALSE, 0);
            gtk_box_pack_start(GTK_BOX(box), w, TRUE, TRUE, 0);
            gtk_box_pack_start(GTK_BOX(box), high, FALSE, FALSE, 0);
        }
        return box;
    }
    case Kind::Check: {
        GtkWidget* w = gtk_check_button_new_with_label(f.label.c_str());
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(w), f.value != 0);
        g_signal_connect(w, "toggled", G_CALLBACK(on_check), b);
        return w;
    }
    case Kind::Radio: {
        if (f.drop_down) {
            GtkWidget* w = gtk_combo_box_text_new();
            for (const auto& c : f.choices) gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(w), c.c_str());
            gtk_combo_box_set_active(GTK_COMBO_BOX(w), f.value);
            g_signal_connect(w, "changed", G_CALLBACK(on_combo), b);
            return w;
        }
        GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 2);
        GtkWidget* first = nullptr;
        for (size_t k = 0; k < f.choices.size(); ++k) {
            // Joining the first button's group is what makes the choices exclude one another; the
            // first one gets null and starts the group.
            GtkWidget* r = gtk_radio_button_new_with_label_from_widget(
                first ? GTK_RADIO_BUTTON(first) : nullptr, f.choices[k].c_str());
            if (!first) first = r;
            // Activating a later button switches off the first, whose handler is already
            // connected; on_radio ignores a button that has become inactive, so nothing is
            // reported here.
            gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(r), static_cast<int>(k) == f.value);
            // Each button needs its own choice number. `b` stays valid when this vector grows,
            // because the unique_ptrs move and the Bindings they own do not.
            bindings.push_back(std::make_unique<Binding>(Binding{b->run, b->index, static_cast<int>(k)}));
            g_signal_connect(r, "toggled", G_CALLBACK(on_radio), bindings.back().get());
            gtk_box_pack_start(GTK_BOX(box), r, FALSE, FALSE, 0);
        }
        return box;
    }
    case Kind::Text: {
        GtkWidget* w = gtk_entry_new();
        gtk_entry_set_text(GTK_ENTRY(w), f.text.c_str());
        if (f.max_length > 0) gtk_entry_set_max_length(GTK_ENTRY(w), f.max_length);
        // Enter in the entry activates the window's default button, so it takes the same path
        // through on_button as a click.
        gtk_entry_set_activates_default(GTK_ENTRY(w), TRUE);
        g_signal_connect(w, "changed", G_CALLBACK(on_entry), b);
        return w;
    }
    case Kind::Button: {
        GtkWidget* w = gtk_button_new_with_mnemonic(f.label.c_str());
        g_signal_connect(w, "clicked", G_CALLBACK(on_button), b);
        return w;
    }
    }
    return gtk_label_new("");
}

gboolean on_tick(gpointer data) {
    auto* run = static_cast<DialogRun*>(data);
    // A failure from a signal handler may already be ending the dialog; the timer then stops
    // without calling the engine again.
    if (run->failures.pending()) return G_SOURCE_REMOVE;
    call_for_c(run->failures, "the dialog's timer", [&] { run->dialog->on_tick(); });
    if (!run->failures.pending()) return G_SOURCE_CONTINUE;
    gtk_dialog_response(GTK_DIALOG(run->window), failed_response);
    return G_SOURCE_REMOVE;
}

// Points to pixels at the screen's resolution; the fields share the new size as the grid lays
// them out (never smaller than they need).
void place(GtkWidget* window, const FrameArea& points) {
    GdkScreen* screen = gtk_widget_get_screen(window);
    double dpi = screen ? gdk_screen_get_resolution(screen) : -1;
    // GDK gives -1 when no resolution is set; 96 is the fallback.
    if (dpi <= 0) dpi = 96;
    // A point is 1/72 inch: at 96 dpi, 90 points become 90 * 96 / 72 = 120 pixels.
    const auto px = [dpi](int pt) { return static_cast<int>(std::lround(pt * dpi / 72.0)); };
    gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_NONE);
    gtk_window_move(GTK_WINDOW(window), px(points.x), px(points.y));
    if (points.width > 0 && points.height > 0)
        gtk_widget_set_size_request(window, px(points.width), px(points.height));
}

} // namespace

DialogResult run_gtk_dialog(GtkWindow* parent, Dialog& dialog) {
    DialogRun run{&dialog, gtk_dialog_new(), {}};
    GtkWidget* window = run.window;
    gtk_window_set_title(GTK_WINDOW(window), dialog.title.c_str());
    gtk_window_set_modal(GTK_WINDOW(window), TRUE);
    gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
    if (parent) gtk_window_set_transient_for(GTK_WINDOW(window), parent);
    GtkWidget* grid = gtk_grid_new();
    gtk_grid_set_row_spacing(GTK_GRID(grid), 6);
    gtk_grid_set_column_spacing(GTK_GRID(grid), 8);
    gtk_container_set_border_width(GTK_CONTAINER(grid), 10);
    gtk_box_pack_start(GTK_BOX(gtk_dialog_get_content_area(GTK_DIALOG(window))), grid, TRUE, TRUE, 0);

    // Owns what the signal handlers point to, so it has to outlive the window's widgets.
    std::vector<std::unique_ptr<Binding>> bindings;
    GtkWidget* default_button = nullptr;
    int row = -1, column = 0;
    for (size_t i = 0; i < dialog.fields.size(); ++i) {
        const DialogField& f = dialog.fields[i];
        // The test on `row` lets a first field marked same_row still open row 0. Fields with
        // same_row false, true, false land at column 0 and 1 of row 0, then column 0 of row 1.
        if (!f.same_row || row < 0) {
            ++row;
            column = 0;
        } else {
            ++column;
        }
        bindings.push_back(std::make_unique<Binding>(Binding{&run, i}));
        GtkWidget* w = build(f, bindings.back().get(), bindings);
        gtk_widget_set_sensitive(w, f.enabled);
        // Keeps the gtk_widget_show_all below from showing the field; for a field made of several
        // widgets this covers the whole box.
        if (!f.visible) gtk_widget_set_no_show_all(w, TRUE);
        if (f.kind == DialogField::Kind::Button && f.is_default) {
            gtk_widget_set_can_default(w, TRUE);
            default_button = w;
        }
        gtk_grid_attach(GTK_GRID(grid), w, column, row, 1, 1);
    }
    if (dialog.placement) place(window, *dialog.placement);
    gtk_widget_show_all(window);
    // Has to wait until the button sits inside the window, since the default widget is a property
    // of its toplevel.
    if (default_button) gtk_widget_grab_default(default_button);

    // GLib source ids are never 0, so 0 can stand for no timer.
    const guint tick =
        dialog.on_tick && dialog.tick_ms > 0 ? g_timeout_add(dialog.tick_ms, on_tick, &run) : 0;
    DialogResult result;
    for (;;) {
        gint r = gtk_dialog_run(GTK_DIALOG(window));
        // Tested before the response: a failure wins even over a button's index, and the result is
        // dropped in favour of the exception.
        if (run.failures.pending()) break;
        // Button responses are field indices from 0 up, while GTK's own codes, such as that of the
        // close box, are negative.
        if (r >= 0) {
            result = static_cast<size_t>(r);
            break;
        }
        // The close box or Escape: some dialogs end only by their buttons.
        if (dialog.can_close) break;
    }
    // The source may have removed itself after a failure; it is looked up by id, not assumed.
    if (tick != 0 && g_main_context_find_source_by_id(nullptr, tick)) g_source_remove(tick);
    // Destroyed while `run` and `bindings` still exist, and before the exception leaves, so that
    // no handler is left with a dangling pointer and the window does not outlive the call.
    gtk_widget_destroy(window);
    if (std::exception_ptr failure = run.failures.take()) std::rethrow_exception(failure);
    return result;
}

} // namespace velmor
