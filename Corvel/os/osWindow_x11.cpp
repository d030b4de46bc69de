// The game's window destroyed by another client: the X server tells the
// window's owner with a DestroyNotify, which SDL passes on as a
// window-system event once those are asked for. SDL's window-system header
// brings Xlib's, whose macros keep this file in a translation unit of its own.
#include <SDL.h>
#include <SDL_syswm.h>

#include "Corvel/os/osSdl.h"

namespace Corvel::OS {

void WatchWindowSystemEvents()
{
  SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
}

bool IsDestroyOfWindow(const SDL_SysWMmsg* pMessage, SDL_Window* pWindow)
{
#if defined(SDL_VIDEO_DRIVER_X11)
  if (!pMessage || !pWindow || pMessage->subsystem != SDL_SYSWM_X11 ||
      pMessage->msg.x11.event.type != DestroyNotify)
    return false;
  // Only the window the game shows now: SDL destroys windows of its own
  // when it replaces one, and their notices come after the replacement.
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  return SDL_GetWindowWMInfo(pWindow, &info) && info.subsystem == SDL_SYSWM_X11 &&
         pMessage->msg.x11.event.xdestroywindow.window == info.info.x11.window;
#else
  (void)pMessage;
  (void)pWindow;
  return false;
#endif
}

} // namespace Corvel::OS
