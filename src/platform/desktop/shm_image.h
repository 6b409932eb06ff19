// A picture in memory shared with the X server: put onto a window, it is copied by the server
// straight from that memory, without going through the connection or a paint buffer of GTK's.
#pragma once

#include <cstdint>
#include <memory>

typedef struct _GdkWindow GdkWindow;

namespace velmor {

class ShmImage {
public:
    // For the windows of `window`'s display; null where that display is not X11, the server
    // shares no memory, or its windows do not take 32-bit 0x00RRGGBB pixels.
    static std::unique_ptr<ShmImage> open(GdkWindow* window);
    ~ShmImage();
    ShmImage(const ShmImage&) = delete;
    ShmImage& operator=(const ShmImage&) = delete;

    // Memory for w x h pixels, waiting for the server first; false when the server cannot share
    // it (a remote display), and then no memory is held.
    bool resize(int w, int h);
    uint8_t* data() const;
    int stride() const;
    int width() const;
    int height() const;

    // Copies the part (x, y, w, h) of the picture to (wx, wy) of `window`, a window of the display
    // the image was opened for (a window without an X window of its own is drawn through its
    // native parent). Returns at once: busy() until the server has read the memory.
    void put(GdkWindow* window, int x, int y, int w, int h, int wx, int wy);
    // The server may still be reading the last put: the memory must not change yet.
    bool busy() const;
    // Until the server has read the last put.
    void wait();

    struct State;

private:
    explicit ShmImage(std::unique_ptr<State> s);
    std::unique_ptr<State> s_;
};

} // namespace velmor
