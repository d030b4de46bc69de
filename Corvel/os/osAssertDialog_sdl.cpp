// The assertion dialog over an SDL message box.
#include "Corvel/os/osAssertDialog.h"

#include <cstdlib>

#include <SDL.h>

namespace Corvel::OS {

bool CanShowDialogs()
{
  const char* pCi = getenv("CI");
  // A variable that is set but empty counts as unset, here and for the displays below.
  if (pCi && *pCi)
    return false;
  const char* pX = getenv("DISPLAY");
  const char* pWayland = getenv("WAYLAND_DISPLAY");
  return (pX && *pX) || (pWayland && *pWayland);
}

AssertButton ShowAssertDialog(const char* pTitle, const char* pText)
{
  if (!CanShowDialogs())
    return AssertButton::Ignore;
  // The ids are the enum's own values, so SDL's answer maps straight back. The Escape key picks
  // Ignore.
  const SDL_MessageBoxButtonData buttons[] = {
      {0, int(AssertButton::Debug), "Debug"},
      {0, int(AssertButton::Abort), "Abort"},
      {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, int(AssertButton::Ignore), "Ignore"},
      {0, int(AssertButton::IgnoreAll), "Ignore All"},
  };
  SDL_MessageBoxData box{};
  box.flags = SDL_MESSAGEBOX_ERROR;
  box.title = pTitle;
  box.message = pText;
  // Must match the number of entries in buttons.
  box.numbuttons = 4;
  box.buttons = buttons;
  int nButton = int(AssertButton::Ignore);
  if (SDL_ShowMessageBox(&box, &nButton) != 0)
    return AssertButton::Ignore;
  // An answer that names none of the buttons, such as a box closed without a choice, falls to the
  // default and counts as Ignore.
  switch (nButton) {
  case int(AssertButton::Debug): return AssertButton::Debug;
  case int(AssertButton::Abort): return AssertButton::Abort;
  case int(AssertButton::IgnoreAll): return AssertButton::IgnoreAll;
  default: return AssertButton::Ignore;
  }
}

} // namespace Corvel::OS
