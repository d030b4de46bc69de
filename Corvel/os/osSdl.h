// Start-up of SDL's video subsystem, shared by the SDL back ends of the OS layer.
#pragma once

#include <cstdint>

namespace Corvel::OS {

// Starts SDL video once: the real display when one is named, else the
// off-screen driver, else the dummy driver. Thread-safe.
bool InitSdlVideo();
// True when SDL video runs on a real display.
bool SdlHasRealDisplay();
// SDL_WINDOW_OPENGL once GL was requested for the main window, else 0.
uint32_t SdlGLWindowFlags();

} // namespace Corvel::OS
