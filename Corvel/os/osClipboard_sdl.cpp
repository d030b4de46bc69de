// The clipboard over SDL2.
#include "Corvel/os/osClipboard.h"

#include <SDL.h>

#include "Corvel/os/osSdl.h"

namespace Corvel::OS {

// Passes text to and from SDL's clipboard, starting SDL video before each access.
bool SetClipboardText(const char* pText)
{
  if (!InitSdlVideo())
    return false;
  return SDL_SetClipboardText(pText ? pText : "") == 0;
}

bool GetClipboardText(std::string& out)
{
  if (!InitSdlVideo() || !SDL_HasClipboardText())
    return false;
  // SDL allocates this string, so it is copied and then released with SDL_free.
  char* pText = SDL_GetClipboardText();
  if (!pText)
    return false;
  out = pText;
  SDL_free(pText);
  return !out.empty();
}

} // namespace Corvel::OS
