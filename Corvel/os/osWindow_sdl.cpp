// The main window over SDL2; the off-screen video driver serves when no
// display is there.
#include "Corvel/os/osWindow.h"

#include <SDL.h>
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>

#include "Corvel/os/osInput.h"
#include "Corvel/os/osSdl.h"

namespace Corvel::OS {

namespace {

std::mutex s_InitLock;
bool s_bVideo = false;
bool s_bRealDisplay = false;
std::atomic<Window::DisplayLostHandler> s_pfnDisplayLost{nullptr};
std::atomic<bool> s_bDisplayLost{false};
char s_DisplayName[128] = ""; // set before the X handler goes in, read only afterwards

// The first thread that finds the window system gone tells the handler and
// ends the process; any other one waits for that end, since returning would
// let Xlib call exit().
[[noreturn]] void EndWithoutDisplay(const char* pWhat)
{
  if (s_bDisplayLost.exchange(true))
    for (;;)
      pause();
  if (Window::DisplayLostHandler pfn = s_pfnDisplayLost.load())
    pfn(pWhat);
  [[maybe_unused]] ssize_t n = write(STDERR_FILENO, pWhat, strlen(pWhat));
  n = write(STDERR_FILENO, "\n", 1);
  _exit(1);
}

// Xlib's own handler for a dead connection prints a line and calls exit() on
// the thread that met it: the exit handlers would then destroy the engine's
// statics under the frame the main thread is drawing.
[[noreturn]] int OnXConnectionLost(void*)
{
  static char text[sizeof s_DisplayName + 64];
  snprintf(text, sizeof text, "lost the connection to the display %s", s_DisplayName);
  EndWithoutDisplay(text);
}

// Xlib's error record, as its error handler receives it.
struct XErrorRecord
{
  int type;
  void* pDisplay;
  unsigned long uResource;
  unsigned long uSerial;
  unsigned char uErrorCode, uRequestCode, uMinorCode;
};

// A request the X server refused: Xlib's own handler prints it and calls
// exit() as for a dead connection. The one request the engine's drawing can
// have refused is drawing into its window after another client destroyed
// it (BadDrawable, BadWindow); the window system cannot go on then either.
[[noreturn]] int OnXError(void*, XErrorRecord* pError)
{
  static char text[sizeof s_DisplayName + 128];
  snprintf(text, sizeof text, "the display %s refused a request (X error %u, request %u.%u, resource 0x%lx)",
           s_DisplayName, unsigned(pError->uErrorCode), unsigned(pError->uRequestCode),
           unsigned(pError->uMinorCode), pError->uResource);
  EndWithoutDisplay(text);
}

// SDL loads libX11 itself: the handler goes into the copy it loaded.
void InstallXConnectionHandler()
{
  const char* pDisplay = getenv("DISPLAY");
  snprintf(s_DisplayName, sizeof(s_DisplayName), "\"%s\"", pDisplay ? pDisplay : "");
  void* pX11 = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
  if (!pX11)
    return;
  using Handler = int (*)(void*);
  if (auto pfnSet = reinterpret_cast<Handler (*)(Handler)>(dlsym(pX11, "XSetIOErrorHandler")))
    pfnSet(&OnXConnectionLost);
  // In place of SDL's, which hands every error on to Xlib's exit().
  using ErrorHandler = int (*)(void*, XErrorRecord*);
  if (auto pfnSet = reinterpret_cast<ErrorHandler (*)(ErrorHandler)>(dlsym(pX11, "XSetErrorHandler")))
    pfnSet(&OnXError);
  dlclose(pX11);
}

} // namespace

namespace Window {

void SetDisplayLostHandler(DisplayLostHandler pfn)
{
  s_pfnDisplayLost = pfn;
}

} // namespace Window

bool InitSdlVideo()
{
  std::lock_guard<std::mutex> guard(s_InitLock);
  if (s_bVideo)
    return true;
  const char* pDisplay = getenv("DISPLAY");
  const char* pWayland = getenv("WAYLAND_DISPLAY");
  bool bTryReal = (pDisplay && *pDisplay) || (pWayland && *pWayland) || getenv("SDL_VIDEODRIVER");
  if (bTryReal && SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) {
    const char* pDriver = SDL_GetCurrentVideoDriver();
    s_bRealDisplay = pDriver && strcmp(pDriver, "offscreen") != 0 && strcmp(pDriver, "dummy") != 0;
    if (pDriver && strcmp(pDriver, "x11") == 0) {
      InstallXConnectionHandler();
      WatchWindowSystemEvents();
    }
    s_bVideo = true;
    return true;
  }
  for (const char* pDriver : {"offscreen", "dummy"}) {
    SDL_SetHint(SDL_HINT_VIDEODRIVER, pDriver);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) {
      s_bVideo = true;
      return true;
    }
  }
  return false;
}

bool SdlHasRealDisplay()
{
  std::lock_guard<std::mutex> guard(s_InitLock);
  return s_bVideo && s_bRealDisplay;
}

} // namespace Corvel::OS

namespace Corvel::OS::Window {

namespace {

SDL_Window* s_pWindow = nullptr;
std::deque<Event> s_Pending;  // events of one SDL event beyond the first

// Where the pointer stands, from the window's own events: its position in
// the window, the window's on the screen, and whether the pointer is over
// the window. The system's global pointer state may lag behind (X11 keeps a
// copy that only some kinds of input refresh), so while the pointer is over
// the window its screen position is taken from here. Any thread reads them.
std::atomic<int64_t> s_PointerInWindow{0}, s_WindowOrigin{0};
// The smallest client size the window may take (0 x 0: any).
std::atomic<int32_t> s_nMinWidth{0}, s_nMinHeight{0};
std::atomic<bool> s_bPointerInside{false};

int64_t Pack(int32_t nX, int32_t nY) { return int64_t((uint64_t(uint32_t(nX)) << 32) | uint32_t(nY)); }
void Unpack(int64_t packed, int32_t& nX, int32_t& nY)
{
  nX = int32_t(uint32_t(uint64_t(packed) >> 32));
  nY = int32_t(uint32_t(uint64_t(packed)));
}

constexpr int32_t kVkSnapshot = 0x2C;  // Print Screen

int32_t VirtualKeyOf(const SDL_Keysym& sym)
{
  // Letters and punctuation follow the layout, the other keys their place.
  if (sym.sym >= 'a' && sym.sym <= 'z')
    return int32_t(sym.sym - 'a' + 0x41);
  return Input::VirtualKeyFromUsage(uint32_t(sym.scancode));
}

void NoteKeyState(const SDL_KeyboardEvent& key, int32_t nKey, bool bDown)
{
  Input::SetVirtualKeyDown(nKey, bDown);
  int32_t nSided = 0;
  switch (key.keysym.scancode) {
  case SDL_SCANCODE_LSHIFT: nSided = 0xA0; break;
  case SDL_SCANCODE_RSHIFT: nSided = 0xA1; break;
  case SDL_SCANCODE_LCTRL: nSided = 0xA2; break;
  case SDL_SCANCODE_RCTRL: nSided = 0xA3; break;
  case SDL_SCANCODE_LALT: nSided = 0xA4; break;
  case SDL_SCANCODE_RALT: nSided = 0xA5; break;
  default: break;
  }
  Input::SetVirtualKeyDown(nSided, bDown);
  if (bDown && !key.repeat && nKey != 0x14 && nKey != 0x90 && nKey != 0x91)
    Input::SetVirtualKeyToggled(nKey, !Input::IsVirtualKeyToggled(nKey));
  SDL_Keymod mod = SDL_GetModState();
  Input::SetVirtualKeyToggled(0x14, (mod & KMOD_CAPS) != 0);
  Input::SetVirtualKeyToggled(0x90, (mod & KMOD_NUM) != 0);
  Input::SetVirtualKeyToggled(0x91, (mod & KMOD_SCROLL) != 0);
}

// Control characters that typing produces beside the key itself.
uint16_t ControlCharOf(const SDL_Keysym& sym, int32_t nKey)
{
  switch (nKey) {
  case 0x08: case 0x09: case 0x0D: case 0x1B: return uint16_t(nKey);
  default: break;
  }
  if ((sym.mod & KMOD_CTRL) && !(sym.mod & KMOD_ALT) && nKey >= 0x41 && nKey <= 0x5A)
    return uint16_t(nKey - 0x40);
  return 0;
}

void TranslateKey(const SDL_KeyboardEvent& key)
{
  Event ev;
  bool bDown = key.type == SDL_KEYDOWN;
  ev.type = bDown ? Event::KeyDown : Event::KeyUp;
  ev.key = VirtualKeyOf(key.keysym);
  if (!ev.key)
    return;
  ev.ch = Input::VirtualKeyChar(ev.key);
  ev.repeat = bDown && key.repeat;
  ev.sys = (key.keysym.mod & KMOD_ALT) != 0;
  NoteKeyState(key, ev.key, bDown);
  // Print Screen reaches programs as its release only, which is its press
  // for the key bindings; its down event would make one press count twice.
  if (bDown && ev.key == kVkSnapshot)
    return;
  s_Pending.push_back(ev);
  uint16_t uControl = bDown ? ControlCharOf(key.keysym, ev.key) : 0;
  if (uControl && !ev.sys) {
    Event ch;
    ch.type = Event::Char;
    ch.ch = uControl;
    s_Pending.push_back(ch);
  }
}

void TranslateText(const char* pText)
{
  // Alt with a letter types nothing: that is a system character.
  if (SDL_GetModState() & KMOD_LALT)
    return;
  const auto* p = reinterpret_cast<const unsigned char*>(pText);
  while (*p) {
    uint32_t c = *p++;
    int nMore = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    c &= nMore == 3 ? 0x07 : nMore == 2 ? 0x0F : nMore == 1 ? 0x1F : 0x7F;
    for (; nMore && (*p & 0xC0) == 0x80; --nMore)
      c = (c << 6) | (*p++ & 0x3F);
    Event ev;
    ev.type = Event::Char;
    if (c >= 0x10000) {
      c -= 0x10000;
      ev.ch = uint16_t(0xD800 + (c >> 10));
      s_Pending.push_back(ev);
      c = 0xDC00 + (c & 0x3FF);
    }
    ev.ch = uint16_t(c);
    s_Pending.push_back(ev);
  }
}

void TranslateWindowEvent(const SDL_WindowEvent& win)
{
  Event ev;
  switch (win.event) {
  case SDL_WINDOWEVENT_CLOSE: ev.type = Event::Close; break;
  case SDL_WINDOWEVENT_MOVED:
    s_WindowOrigin.store(Pack(win.data1, win.data2));
    ev.type = Event::Move;
    ev.x = win.data1;
    ev.y = win.data2;
    break;
  case SDL_WINDOWEVENT_ENTER: s_bPointerInside.store(true); return;
  case SDL_WINDOWEVENT_LEAVE: s_bPointerInside.store(false); return;
  case SDL_WINDOWEVENT_SIZE_CHANGED: {
    // Only a window manager holds a window to its minimum size; without
    // one (a bare X server) a smaller size is put back to the minimum, and
    // the change that follows reports the size it ends at.
    const int32_t nMinWidth = s_nMinWidth.load(), nMinHeight = s_nMinHeight.load();
    if (!(SDL_GetWindowFlags(s_pWindow) & (SDL_WINDOW_MAXIMIZED | SDL_WINDOW_FULLSCREEN)) &&
        (win.data1 < nMinWidth || win.data2 < nMinHeight)) {
      SDL_SetWindowSize(s_pWindow, std::max(win.data1, nMinWidth), std::max(win.data2, nMinHeight));
      return;
    }
    ev.type = Event::Size;
    ev.sizeType = (SDL_GetWindowFlags(s_pWindow) & SDL_WINDOW_MAXIMIZED) ? 2 : 0;
    ev.width = win.data1;
    ev.height = win.data2;
    break;
  }
  case SDL_WINDOWEVENT_MINIMIZED: ev.type = Event::Size; ev.sizeType = 1; break;
  case SDL_WINDOWEVENT_RESTORED:
    ev.type = Event::Size;
    SDL_GetWindowSize(s_pWindow, &ev.width, &ev.height);
    break;
  case SDL_WINDOWEVENT_FOCUS_GAINED:
    ev.type = Event::Activate;
    ev.active = true;
    s_Pending.push_back(ev);
    ev = Event();
    ev.type = Event::SetFocus;
    break;
  case SDL_WINDOWEVENT_FOCUS_LOST:
    Input::ReleaseAllVirtualKeys();
    ev.type = Event::Activate;
    s_Pending.push_back(ev);
    ev = Event();
    ev.type = Event::KillFocus;
    break;
  default: return;
  }
  s_Pending.push_back(ev);
}

void TranslateButton(const SDL_MouseButtonEvent& b)
{
  Event ev;
  ev.type = b.type == SDL_MOUSEBUTTONDOWN ? Event::ButtonDown : Event::ButtonUp;
  if (b.button == SDL_BUTTON_LEFT) ev.button = 0;
  else if (b.button == SDL_BUTTON_RIGHT) ev.button = 1;
  else if (b.button == SDL_BUTTON_MIDDLE) ev.button = 2;
  else return;
  ev.x = b.x;
  ev.y = b.y;
  ev.doubleClick = ev.type == Event::ButtonDown && b.clicks >= 2 && b.clicks % 2 == 0;
  s_Pending.push_back(ev);
}

void Translate(const SDL_Event& sdl)
{
  switch (sdl.type) {
  case SDL_QUIT: { Event ev; ev.type = Event::Close; s_Pending.push_back(ev); break; }
  case SDL_WINDOWEVENT: TranslateWindowEvent(sdl.window); break;
  case SDL_KEYDOWN: case SDL_KEYUP: TranslateKey(sdl.key); break;
  case SDL_TEXTINPUT: TranslateText(sdl.text.text); break;
  case SDL_MOUSEMOTION: {
    Event ev;
    ev.type = Event::MouseMove;
    ev.x = sdl.motion.x;
    ev.y = sdl.motion.y;
    s_PointerInWindow.store(Pack(ev.x, ev.y));
    s_Pending.push_back(ev);
    break;
  }
  case SDL_MOUSEBUTTONDOWN: case SDL_MOUSEBUTTONUP: TranslateButton(sdl.button); break;
  case SDL_SYSWMEVENT:
    // Another client destroyed the window: nothing shows the game any more,
    // whether or not a frame draws into the window again.
    if (IsDestroyOfWindow(sdl.syswm.msg, s_pWindow)) {
      static char text[sizeof s_DisplayName + 64];
      snprintf(text, sizeof text, "the display %s destroyed the game's window", s_DisplayName);
      EndWithoutDisplay(text);
    }
    break;
  case SDL_MOUSEWHEEL: {
    Event ev;
    ev.type = Event::Wheel;
    ev.delta = sdl.wheel.y * 120 * (sdl.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1 : 1);
    SDL_GetMouseState(&ev.x, &ev.y);
    if (ev.delta)
      s_Pending.push_back(ev);
    break;
  }
  default: break;
  }
}

} // namespace

bool InitVideo()
{
  return InitSdlVideo();
}

bool HasDisplay()
{
  return SdlHasRealDisplay();
}

bool Create(const char* pTitle, int32_t nX, int32_t nY, int32_t nWidth, int32_t nHeight, bool bFullScreen)
{
  if (s_pWindow || !InitSdlVideo())
    return false;
  uint32_t uFlags = SDL_WINDOW_HIDDEN | (bFullScreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : SDL_WINDOW_RESIZABLE) |
                    SdlGLWindowFlags();
  s_pWindow = SDL_CreateWindow(pTitle, nX, nY, nWidth, nHeight, uFlags);
  if (!s_pWindow)
    return false;
  int x = 0, y = 0;
  SDL_GetWindowPosition(s_pWindow, &x, &y);
  s_WindowOrigin.store(Pack(x, y));
  s_bPointerInside.store(false);
  s_Pending.clear();
  SDL_StartTextInput();
  return true;
}

bool Destroy()
{
  if (!s_pWindow)
    return true;
  SDL_DestroyWindow(s_pWindow);
  s_pWindow = nullptr;
  s_Pending.clear();
  return true;
}

bool Exists()
{
  return s_pWindow != nullptr;
}

void* GetNativeHandle()
{
  return s_pWindow;
}

bool PollEvent(Event& out)
{
  while (s_Pending.empty()) {
    SDL_Event sdl;
    if (!s_bVideo || !SDL_PollEvent(&sdl))
      return false;
    Translate(sdl);
  }
  out = s_Pending.front();
  s_Pending.pop_front();
  return true;
}

void SetFullScreen(bool bFullScreen)
{
  if (s_pWindow)
    SDL_SetWindowFullscreen(s_pWindow, bFullScreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
}

void SetClientRect(int32_t nX, int32_t nY, int32_t nWidth, int32_t nHeight)
{
  if (!s_pWindow)
    return;
  SDL_SetWindowSize(s_pWindow, nWidth, nHeight);
  SDL_SetWindowPosition(s_pWindow, nX, nY);
}

bool GetClientRect(Rect& out)
{
  if (!s_pWindow)
    return false;
  int x = 0, y = 0, w = 0, h = 0;
  SDL_GetWindowPosition(s_pWindow, &x, &y);
  SDL_GetWindowSize(s_pWindow, &w, &h);
  out = Rect{x, y, x + w, y + h};
  return true;
}

void GetFrameSize(int32_t& nWidth, int32_t& nHeight)
{
  int top = 0, left = 0, bottom = 0, right = 0;
  if (!s_pWindow || SDL_GetWindowBordersSize(s_pWindow, &top, &left, &bottom, &right) != 0)
    top = left = bottom = right = 0;
  nWidth = left + right;
  nHeight = top + bottom;
}

bool GetWorkArea(Rect& out)
{
  SDL_Rect r;
  if (!InitSdlVideo() || SDL_GetDisplayUsableBounds(0, &r) != 0) {
    if (!s_bVideo || SDL_GetDisplayBounds(0, &r) != 0)
      return false;
  }
  out = Rect{r.x, r.y, r.x + r.w, r.y + r.h};
  return true;
}

void SetMinimumClientSize(int32_t nWidth, int32_t nHeight)
{
  s_nMinWidth.store(nWidth);
  s_nMinHeight.store(nHeight);
  if (s_pWindow)
    SDL_SetWindowMinimumSize(s_pWindow, nWidth, nHeight);
}

void Show()
{
  if (s_pWindow) {
    SDL_ShowWindow(s_pWindow);
    SDL_RaiseWindow(s_pWindow);
  }
}

void Minimize()
{
  if (s_pWindow)
    SDL_MinimizeWindow(s_pWindow);
}

void SetMinimizeOnFocusLoss(bool bMinimize)
{
  SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, bMinimize ? "1" : "0");
}

bool MinimizesOnFocusLoss() { return SDL_GetHintBoolean(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, SDL_TRUE); }

bool IsMinimized() { return s_pWindow && (SDL_GetWindowFlags(s_pWindow) & SDL_WINDOW_MINIMIZED); }

void ShowCursor(bool bShow)
{
  if (s_bVideo)
    SDL_ShowCursor(bShow ? SDL_ENABLE : SDL_DISABLE);
}

void CaptureMouse(bool bCapture)
{
  if (s_pWindow)
    SDL_CaptureMouse(bCapture ? SDL_TRUE : SDL_FALSE);
}

void ReleaseCursorClip()
{
  if (s_pWindow)
    SDL_SetWindowGrab(s_pWindow, SDL_FALSE);
}

// Without video there is no pointer to move: a headless run keeps the last
// position it was given, so scripted mouse moves still reach the picking.
static std::atomic<int64_t> s_HeadlessCursor{0};

void GetCursorScreenPos(int32_t& nX, int32_t& nY)
{
  nX = nY = 0;
  if (!s_bVideo) {
    Unpack(s_HeadlessCursor.load(), nX, nY);
    return;
  }
  if (s_bPointerInside.load()) {
    int32_t x = 0, y = 0;
    Unpack(s_WindowOrigin.load(), nX, nY);
    Unpack(s_PointerInWindow.load(), x, y);
    nX += x;
    nY += y;
    return;
  }
  SDL_GetGlobalMouseState(&nX, &nY);
}

void SetCursorScreenPos(int32_t nX, int32_t nY)
{
  if (!s_bVideo) {
    s_HeadlessCursor.store(Pack(nX, nY));
    return;
  }
  SDL_WarpMouseGlobal(nX, nY);
  // The motion event of the warp comes later: a read before it sees the warp.
  int32_t x = 0, y = 0;
  Unpack(s_WindowOrigin.load(), x, y);
  s_PointerInWindow.store(Pack(nX - x, nY - y));
}

void InhibitScreenSaver(bool bInhibit)
{
  if (!s_bVideo)
    return;
  if (bInhibit)
    SDL_DisableScreenSaver();
  else
    SDL_EnableScreenSaver();
}

bool PostKey(uint32_t uUsage, bool bDown, bool bRepeat)
{
  if (!s_pWindow)
    return false;
  SDL_Event ev{};
  ev.type = bDown ? SDL_KEYDOWN : SDL_KEYUP;
  ev.key.windowID = SDL_GetWindowID(s_pWindow);
  ev.key.state = bDown ? SDL_PRESSED : SDL_RELEASED;
  ev.key.repeat = bRepeat ? 1 : 0;
  ev.key.keysym.scancode = SDL_Scancode(uUsage);
  ev.key.keysym.sym = SDL_GetKeyFromScancode(SDL_Scancode(uUsage));
  return SDL_PushEvent(&ev) == 1;
}

bool PostText(const char* pUtf8)
{
  if (!s_pWindow || !pUtf8)
    return false;
  SDL_Event ev{};
  ev.type = SDL_TEXTINPUT;
  ev.text.windowID = SDL_GetWindowID(s_pWindow);
  SDL_strlcpy(ev.text.text, pUtf8, sizeof(ev.text.text));
  return SDL_PushEvent(&ev) == 1;
}

bool PostMouseMove(int32_t nX, int32_t nY)
{
  if (!s_pWindow)
    return false;
  SDL_Event ev{};
  ev.type = SDL_MOUSEMOTION;
  ev.motion.windowID = SDL_GetWindowID(s_pWindow);
  ev.motion.x = nX;
  ev.motion.y = nY;
  return SDL_PushEvent(&ev) == 1;
}

bool PostButton(uint8_t uButton, bool bDown, int32_t nX, int32_t nY)
{
  static const uint8_t kSdlButtons[] = {SDL_BUTTON_LEFT, SDL_BUTTON_RIGHT, SDL_BUTTON_MIDDLE};
  if (!s_pWindow || uButton > 2)
    return false;
  SDL_Event ev{};
  ev.type = bDown ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
  ev.button.windowID = SDL_GetWindowID(s_pWindow);
  ev.button.button = kSdlButtons[uButton];
  ev.button.state = bDown ? SDL_PRESSED : SDL_RELEASED;
  ev.button.clicks = 1;
  ev.button.x = nX;
  ev.button.y = nY;
  return SDL_PushEvent(&ev) == 1;
}

} // namespace Corvel::OS::Window
