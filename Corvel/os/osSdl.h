// Start-up of SDL's video subsystem, shared by the SDL back ends of the OS layer.
#pragma once

#include <cstdint>

struct SDL_SysWMmsg;
struct SDL_Window;

namespace Corvel::OS {

// Starts SDL video once: the real display when one is named, else the
// off-screen driver, else the dummy driver. Thread-safe.
bool InitSdlVideo();
// True when SDL video runs on a real display.
bool SdlHasRealDisplay();
// SDL_WINDOW_OPENGL once GL was requested for the main window, else 0.
uint32_t SdlGLWindowFlags();
// Asks SDL for the window system's own events (X11's, on an X display).
void WatchWindowSystemEvents();
// True when the window-system event says the X server destroyed pWindow.
bool IsDestroyOfWindow(const SDL_SysWMmsg* pMessage, SDL_Window* pWindow);

} // namespace Corvel::OS
