// System mouse cursors built from the game's own images. Main or render
// thread (SDL's cursor calls are not tied to the event thread); a handle
// is owned by its creator, who frees it once it is no longer set.
#pragma once

#include <cstdint>

namespace Corvel::OS::Cursor {

using Handle = void*; // an SDL_Cursor on this platform

// True when the window system shows cursors (not the off-screen or dummy driver).
bool HasSystemCursors();
// A cursor with per-pixel alpha from ARGB pixels (0xAARRGGBB), rows top
// down, with the hotspot pixel; null when the system refuses.
Handle CreateColour(const uint32_t* pArgb, int32_t nWidth, int32_t nHeight, int32_t nHotX, int32_t nHotY);
// A two-colour cursor: rows of nWidth / 8 bytes, bit 7 leftmost. Where a
// mask bit is 1 the data bit chooses black (1) or white (0); where it is 0
// the screen shows through. nWidth must be a multiple of 8; null on refusal.
Handle CreateMonochrome(const uint8_t* pData, const uint8_t* pMask, int32_t nWidth, int32_t nHeight, int32_t nHotX,
                        int32_t nHotY);
// Shows the cursor over the window; null hides the cursor.
void Set(Handle hCursor);
void Free(Handle hCursor);

} // namespace Corvel::OS::Cursor
