// Window-manager queries of the desktop backend.
#include "platform/desktop/window_manager.h"

#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

namespace velmor {

// Asks the X11 screen whether its window manager announces the full-screen state hint. Without X11
// support, a default screen or an X11 screen, the answer is true.
bool window_manager_does_full_screen() {
#ifdef GDK_WINDOWING_X11
    GdkScreen* screen = gdk_screen_get_default();
    if (screen && GDK_IS_X11_SCREEN(screen))
        return gdk_x11_screen_supports_net_wm_hint(screen,
                                                   gdk_atom_intern_static_string("_NET_WM_STATE_FULLSCREEN"));
#endif
    return true;
}

} // namespace velmor
