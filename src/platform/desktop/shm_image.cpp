// MIT-SHM images for the desktop window: the scaled picture is written once by the engine and
// copied once by the server, instead of being copied into GTK's paint buffer, sent down the
// connection into a server pixmap, cleared and copied again on every paint.
#include "platform/desktop/shm_image.h"

#include <gdk/gdk.h>
#include <gdk/gdkx.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

#include <bit>
#include <sys/ipc.h>
#include <sys/shm.h>

namespace velmor {

struct ShmImage::State {
    GdkDisplay* display = nullptr;
    Display* dpy = nullptr;
    Visual* visual = nullptr;
    int completion_type = 0; // the event the server sends once it has read a put
    XShmSegmentInfo info{};
    XImage* image = nullptr;
    GC gc = nullptr;
    bool busy = false;
    unsigned long put_serial = 0;

    void release() {
        if (!image) return;
        XShmDetach(dpy, &info);
        XSync(dpy, False);
        shmdt(info.shmaddr);
        image->data = nullptr; // the segment is not Xlib's to free
        XDestroyImage(image);
        image = nullptr;
        info = {};
    }
};

namespace {

GdkFilterReturn completion_filter(GdkXEvent* xevent, GdkEvent*, gpointer data) {
    auto* s = static_cast<ShmImage::State*>(data);
    const auto* e = static_cast<const XEvent*>(xevent);
    if (e->type != s->completion_type) return GDK_FILTER_CONTINUE;
    const auto* c = reinterpret_cast<const XShmCompletionEvent*>(e);
    if (!s->image || c->shmseg != s->info.shmseg) return GDK_FILTER_REMOVE;
    // The last put or a later one: an earlier put's answer does not free the memory.
    if (static_cast<long>(c->serial - s->put_serial) >= 0) s->busy = false;
    return GDK_FILTER_REMOVE;
}

bool is_xrgb(GdkVisual* v) {
    guint32 r = 0, g = 0, b = 0;
    gdk_visual_get_red_pixel_details(v, &r, nullptr, nullptr);
    gdk_visual_get_green_pixel_details(v, &g, nullptr, nullptr);
    gdk_visual_get_blue_pixel_details(v, &b, nullptr, nullptr);
    // Depth 24 exactly: a window with alpha would take our unused top byte for transparency.
    return gdk_visual_get_depth(v) == 24 && r == 0xff0000 && g == 0xff00 && b == 0xff;
}

} // namespace

ShmImage::ShmImage(std::unique_ptr<State> s) : s_(std::move(s)) {
    gdk_window_add_filter(nullptr, completion_filter, s_.get());
}

ShmImage::~ShmImage() {
    gdk_window_remove_filter(nullptr, completion_filter, s_.get());
    wait();
    s_->release();
    if (s_->gc) XFreeGC(s_->dpy, s_->gc);
}

std::unique_ptr<ShmImage> ShmImage::open(GdkWindow* window) {
    if (!window) return nullptr;
    GdkDisplay* display = gdk_window_get_display(window);
    if (!GDK_IS_X11_DISPLAY(display)) return nullptr;
    Display* dpy = GDK_DISPLAY_XDISPLAY(display);
    if (!XShmQueryExtension(dpy)) return nullptr;
    GdkVisual* visual = gdk_window_get_visual(window);
    if (!visual || !is_xrgb(visual)) return nullptr;
    auto s = std::make_unique<State>();
    s->display = display;
    s->dpy = dpy;
    s->visual = gdk_x11_visual_get_xvisual(visual);
    s->completion_type = XShmGetEventBase(dpy) + ShmCompletion;
    return std::unique_ptr<ShmImage>(new ShmImage(std::move(s)));
}

bool ShmImage::resize(int w, int h) {
    State& s = *s_;
    wait();
    s.release();
    if (w <= 0 || h <= 0 || w > 16384 || h > 16384) return false;
    XImage* image = XShmCreateImage(s.dpy, s.visual, 24, ZPixmap, nullptr, &s.info, static_cast<unsigned>(w),
                                    static_cast<unsigned>(h));
    if (!image) return false;
    const int order = std::endian::native == std::endian::little ? LSBFirst : MSBFirst;
    if (image->bits_per_pixel != 32 || image->byte_order != order || image->bytes_per_line < 4 * w) {
        XDestroyImage(image);
        s.info = {};
        return false;
    }
    const size_t bytes = static_cast<size_t>(image->bytes_per_line) * static_cast<size_t>(h);
    s.info.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (s.info.shmid < 0) {
        XDestroyImage(image);
        s.info = {};
        return false;
    }
    void* at = shmat(s.info.shmid, nullptr, 0);
    if (at == reinterpret_cast<void*>(-1)) {
        shmctl(s.info.shmid, IPC_RMID, nullptr);
        XDestroyImage(image);
        s.info = {};
        return false;
    }
    s.info.shmaddr = image->data = static_cast<char*>(at);
    s.info.readOnly = False;
    // A server on another machine (or in another namespace) refuses the segment.
    gdk_x11_display_error_trap_push(s.display);
    XShmAttach(s.dpy, &s.info);
    XSync(s.dpy, False);
    const bool refused = gdk_x11_display_error_trap_pop(s.display) != 0;
    // Freed by the system once both sides have let go of it, however this process ends.
    shmctl(s.info.shmid, IPC_RMID, nullptr);
    if (refused) {
        shmdt(at);
        image->data = nullptr;
        XDestroyImage(image);
        s.info = {};
        return false;
    }
    s.image = image;
    return true;
}

uint8_t* ShmImage::data() const {
    return s_->image ? reinterpret_cast<uint8_t*>(s_->image->data) : nullptr;
}
int ShmImage::stride() const {
    return s_->image ? s_->image->bytes_per_line : 0;
}
int ShmImage::width() const {
    return s_->image ? s_->image->width : 0;
}
int ShmImage::height() const {
    return s_->image ? s_->image->height : 0;
}

void ShmImage::put(GdkWindow* window, int x, int y, int w, int h, int wx, int wy) {
    State& s = *s_;
    if (!s.image || !window || w <= 0 || h <= 0) return;
    // Client-side windows are drawn through the X window of their native ancestor.
    while (window && !gdk_window_has_native(window)) {
        int px = 0, py = 0;
        gdk_window_get_position(window, &px, &py);
        wx += px;
        wy += py;
        window = gdk_window_get_parent(window);
    }
    if (!window) return;
    const Window xid = gdk_x11_window_get_xid(window);
    if (!s.gc) {
        XGCValues values{};
        values.graphics_exposures = False;
        s.gc = XCreateGC(s.dpy, xid, GCGraphicsExposures, &values);
    }
    // A window gone meanwhile is an error the server reports later: not one to end the program.
    gdk_x11_display_error_trap_push(s.display);
    s.put_serial = NextRequest(s.dpy);
    XShmPutImage(s.dpy, xid, s.gc, s.image, x, y, wx, wy, static_cast<unsigned>(w), static_cast<unsigned>(h),
                 True);
    XFlush(s.dpy);
    gdk_x11_display_error_trap_pop_ignored(s.display);
    s.busy = true;
}

bool ShmImage::busy() const {
    return s_->busy;
}

void ShmImage::wait() {
    if (!s_->busy) return;
    // Once the server has answered, it has done the put: its completion can come or not.
    XSync(s_->dpy, False);
    s_->busy = false;
}

} // namespace velmor
