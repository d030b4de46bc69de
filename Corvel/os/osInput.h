// Keyboard state of the window system, in Windows virtual-key codes (the codes
// the scripts see). The window back end writes it while it translates key
// messages on the main thread; any thread may read it.
#pragma once

#include <cstdint>

namespace Corvel::OS::Input {

// The key is held, as the window system last reported it.
bool IsVirtualKeyDown(int32_t nKey);
// The key's toggle state (caps lock, num lock, scroll lock; other keys flip
// on every press).
bool IsVirtualKeyToggled(int32_t nKey);
// Written by the window back end and by tests.
void SetVirtualKeyDown(int32_t nKey, bool bDown);
void SetVirtualKeyToggled(int32_t nKey, bool bToggled);
// Releases every key (the window lost the keyboard).
void ReleaseAllVirtualKeys();

// Virtual-key code of a key at a USB HID keyboard usage (the physical key,
// US layout), 0 when the engine has none for it.
int32_t VirtualKeyFromUsage(uint32_t uUsage);
// The unshifted character a key types on a US layout ('A' for the A key,
// '1', ';', '\r' for return...), 0 for keys that type nothing.
uint16_t VirtualKeyChar(int32_t nKey);

} // namespace Corvel::OS::Input
