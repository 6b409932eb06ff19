// The desktop backend as a module of its own: the engine opens it only when a window is wanted,
// so a headless run never loads GTK, SDL and the libraries they pull in.
#pragma once

#include "platform/platform.h"

#include <memory>
#include <string>

namespace velmor {

// The GTK window with SDL audio; PlatformError without a display.
std::unique_ptr<Platform> make_gtk_platform(const PlatformOptions& options);

} // namespace velmor

// The module's one exported entry: a new desktop platform, or null with `error` set. No
// exception leaves it.
#define VELMOR_DESKTOP_ENTRY "velmor_desktop_platform_1"
extern "C" velmor::Platform* velmor_desktop_platform_1(const velmor::PlatformOptions* options,
                                                       std::string* error);
