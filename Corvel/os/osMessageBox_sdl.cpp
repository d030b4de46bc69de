// Message boxes over SDL2.
#include "Corvel/os/osMessageBox.h"

#include <SDL.h>

#include <cstdlib>

#include "Corvel/os/osSdl.h"

namespace Corvel::OS {

// Shows a message box only when neither environment variable is set and a display is reported, so
// an unattended run doesn't wait for a click.
bool CanShowMessageBox()
{
  const char* pTest = getenv("VERDANO_TEST");
  const char* pCi = getenv("CI");
  // A variable set to an empty string counts as unset.
  if ((pTest && *pTest) || (pCi && *pCi))
    return false;
  return InitSdlVideo() && SdlHasRealDisplay();
}

bool ShowMessageBox(const char* pCaption, const char* pText)
{
  if (!CanShowMessageBox())
    return false;
  return SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, pCaption ? pCaption : "", pText ? pText : "",
                                  nullptr) == 0;
}

} // namespace Corvel::OS
