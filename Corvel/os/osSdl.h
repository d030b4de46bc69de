// Start-up of SDL's video subsystem, shared by the SDL back ends of the OS layer.
#pragma once

namespace Corvel::OS {

// Starts SDL video once: the real display when one is named, else the
// off-screen driver, else the dummy driver. Thread-safe.
bool InitSdlVideo();
// True when SDL video runs on a real display.
bool SdlHasRealDisplay();

} // namespace Corvel::OS
