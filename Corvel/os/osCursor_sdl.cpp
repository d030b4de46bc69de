// System cursors over SDL2.
#include "Corvel/os/osCursor.h"

#include <SDL.h>

#include "Corvel/os/osSdl.h"

namespace Corvel::OS::Cursor {

// Builds SDL cursors from pixel or bit data and shows, hides and frees them. Both creators start
// SDL video first and return null when an argument is unusable or SDL refuses.
bool HasSystemCursors() { return InitSdlVideo() && SdlHasRealDisplay(); }

Handle CreateColour(const uint32_t* pArgb, int32_t nWidth, int32_t nHeight, int32_t nHotX, int32_t nHotY)
{
  if (!pArgb || nWidth <= 0 || nHeight <= 0 || !InitSdlVideo())
    return nullptr;
  // The surface borrows the caller's pixels, four bytes each. SDL_CreateColorCursor makes its own
  // copy, so the surface can be freed right after.
  SDL_Surface* pSurface = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint32_t*>(pArgb), nWidth, nHeight, 32,
                                                             nWidth * 4, SDL_PIXELFORMAT_ARGB8888);
  if (!pSurface)
    return nullptr;
  SDL_Cursor* pCursor = SDL_CreateColorCursor(pSurface, nHotX, nHotY);
  SDL_FreeSurface(pSurface);
  return pCursor;
}

Handle CreateMonochrome(const uint8_t* pData, const uint8_t* pMask, int32_t nWidth, int32_t nHeight, int32_t nHotX,
                        int32_t nHotY)
{
  // Rows are whole bytes, so a width of 12 is refused.
  if (!pData || !pMask || nWidth <= 0 || nHeight <= 0 || nWidth % 8 || !InitSdlVideo())
    return nullptr;
  return SDL_CreateCursor(pData, pMask, nWidth, nHeight, nHotX, nHotY);
}

void Set(Handle hCursor)
{
  // Hiding leaves SDL's current cursor selected.
  if (!hCursor) {
    SDL_ShowCursor(SDL_DISABLE);
    return;
  }
  SDL_SetCursor(static_cast<SDL_Cursor*>(hCursor));
  SDL_ShowCursor(SDL_ENABLE);
}

void Free(Handle hCursor)
{
  if (hCursor)
    SDL_FreeCursor(static_cast<SDL_Cursor*>(hCursor));
}

} // namespace Corvel::OS::Cursor
