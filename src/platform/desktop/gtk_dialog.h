// Dialog descriptions built as modal GTK dialogs.
#pragma once

#include "platform/platform.h"

#include <gtk/gtk.h>

namespace velmor {

// Runs the dialog over `parent` (may be null) until a button or the close box ends it. The change
// callback runs inside GTK's signal handlers, so an exception it throws is kept, ends the dialog
// and is thrown again here, once GTK's frames are left.
DialogResult run_gtk_dialog(GtkWindow* parent, Dialog& dialog);

} // namespace velmor
