// The main window, its message pump and its window procedure.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>

#include "Corvel/core/crChannels.h"
#include "Corvel/core/crDebug.h"
#include "Corvel/core/crSystem.h"
#include "Corvel/core/crTerminal.h"
#include "Corvel/core/crTerminalInternal.h"
#include "Corvel/os/osWindow.h"

namespace Corvel::Terminal {

namespace {

constexpr int32_t kMinClientWidth = 1024;
constexpr int32_t kMinClientHeight = 720;

// Terminal variables: written on the main thread, read anywhere.
std::atomic<uint32_t> s_uFlags{0};
std::atomic<uint32_t> s_uStyle{StyleWindowed};
std::atomic<int32_t> s_nClientWidth{0}, s_nClientHeight{0}, s_nClientX{0}, s_nClientY{0};
std::atomic<bool> s_bActive{false};
std::atomic<bool> s_bActivating{false};
std::atomic<bool> s_bMinimized{false};
std::atomic<bool> s_bHasFocus{false};
std::atomic<bool> s_bFirstSize{true};
std::atomic<bool> s_bCursorHidden{false};
std::atomic<bool> s_bCursorHiddenApplied{false};
std::atomic<bool> s_bQuitRequested{false};
std::atomic<bool> s_bAccessibilityShortcuts{true};
bool s_bQuitPosted = false;  // main thread only

void OnSize(const OS::Window::Event& ev)
{
  bool bSuppressed = s_bFirstSize.exchange(false);
  if (ev.sizeType == 1) {
    s_bMinimized = true;
    QueueSystemEvent(SystemMinimize, 0, 0);
    return;
  }
  if (ev.sizeType == 0 && !(s_uFlags & WindowFullScreen) && !bSuppressed)
    QueueSystemEvent(SystemSizeRequest, ev.width, ev.height);
  s_bMinimized = false;
  if (ev.width && ev.height && !bSuppressed)
    QueueSystemEvent(SystemSize, 0, 0);
}

void OnButton(const OS::Window::Event& ev)
{
  static const uint32_t s_DownKinds[] = {LButtonDown, RButtonDown, MButtonDown};
  uint32_t uBit = 1u << ev.button;
  if (ev.type == OS::Window::Event::ButtonDown) {
    Internal::SetMouseButtonBit(uBit, true);
    QueueMouseEvent(s_DownKinds[ev.button] + (ev.doubleClick ? 2 : 0), ev.x, ev.y, 0);
    OS::Window::CaptureMouse(true);
  } else {
    Internal::SetMouseButtonBit(uBit, false);
    QueueMouseEvent(s_DownKinds[ev.button] + 1, ev.x, ev.y, 0);
    OS::Window::CaptureMouse(false);
  }
}

void ApplyCursorRequest()
{
  bool bHidden = s_bCursorHidden.load();
  if (bHidden != s_bCursorHiddenApplied.load()) {
    OS::Window::ShowCursor(!bHidden);
    s_bCursorHiddenApplied = bHidden;
  }
}

void ReadClientRect()
{
  OS::Window::Rect rc;
  if (!OS::Window::GetClientRect(rc))
    return;
  s_nClientX = rc.left;
  s_nClientY = rc.top;
  s_nClientWidth = rc.Width();
  s_nClientHeight = rc.Height();
}

} // namespace

bool HandleWindowEvent(const OS::Window::Event& ev)
{
  using E = OS::Window::Event;
  switch (ev.type) {
  case E::Close: s_bQuitPosted = true; return false;
  case E::Move: s_nClientX = ev.x; s_nClientY = ev.y; break;
  case E::Size: OnSize(ev); break;
  case E::Activate: SetActive(ev.active); break;
  case E::SetFocus: s_bHasFocus = true; break;
  case E::KillFocus: s_bHasFocus = false; break;
  case E::KeyDown: QueueKeyboardEvent(KbdKeyDown, ev.key, ev.ch, ev.repeat ? 1 : 0); break;
  case E::KeyUp: QueueKeyboardEvent(KbdKeyUp, ev.key, ev.ch, 0); break;
  case E::Char: QueueKeyboardEvent(KbdChar, -1, ev.ch, 0); break;
  case E::MouseMove:
    if (s_bHasFocus) {
      Internal::SetMousePosition(ev.x, ev.y);
      QueueMouseEvent(MouseMove, ev.x, ev.y, 0);
    }
    break;
  case E::ButtonDown: case E::ButtonUp: OnButton(ev); break;
  case E::Wheel: QueueMouseEvent(MouseWheel, ev.x, ev.y, ev.delta); break;
  default: break;
  }
  return true;
}

bool ProcessMessages()
{
  std::lock_guard<std::recursive_mutex> pump(Internal::PumpLock());
  if (s_bQuitRequested.exchange(false))
    s_bQuitPosted = true;
  ApplyCursorRequest();
  bool bMoved = false;
  OS::Window::Event ev;
  while (!s_bQuitPosted && OS::Window::PollEvent(ev)) {
    HandleWindowEvent(ev);
    bMoved |= ev.type == OS::Window::Event::MouseMove;
  }
  if (s_bQuitPosted) {
    // Later events stay queued in the window system.
    s_bQuitPosted = false;
    return false;
  }
  if (bMoved)
    QueueMouseEvent(MousePos, GetMouseX(), GetMouseY(), 0);
  return true;
}

void SetActive(bool bActive)
{
  if (s_bActive == bActive || s_bActivating.exchange(true))
    return;
  s_bActive = bActive;
  if (bActive) {
    QueueSystemEvent(SystemActivate, 0, 0);
  } else {
    QueueSystemEvent(SystemInactivate, 0, 0);
    Internal::ClearMouseButtons();
    Internal::SetMousePosition(0, 0);
  }
  OS::Window::ReleaseCursorClip();
  s_bActivating = false;
}

void PlaceWindowRectIn(WindowRect& rect, const WindowRect& work, uint32_t uFlags)
{
  int32_t nW = rect.right - rect.left, nH = rect.bottom - rect.top;
  int32_t nX = (work.right - work.left - nW) / 2 + work.left;
  int32_t nY = (work.bottom - work.top - nH) / 2 + work.top;
  if (uFlags & WindowTop)
    nY = 0;
  else if (uFlags & WindowBottom)
    nY = work.bottom - nH;
  if (uFlags & WindowLeft)
    nX = 0;
  else if (uFlags & WindowRight)
    nX = work.right - nW;
  nX = nX > 0 ? nX : 0;
  nY = nY > 0 ? nY : 0;
  rect = WindowRect{nX, nY, nX + nW, nY + nH};
}

void PlaceWindowRect(WindowRect& rect)
{
  OS::Window::Rect area;
  WindowRect work;
  if (OS::Window::GetWorkArea(area))
    work = WindowRect{area.left, area.top, area.right, area.bottom};
  else
    work = WindowRect{0, 0, rect.right - rect.left, rect.bottom - rect.top};
  PlaceWindowRectIn(rect, work, s_uFlags);
}

namespace {

// The window rectangle around a client area of the recorded size, placed.
WindowRect PlacedClientRect()
{
  int32_t nFrameW = 0, nFrameH = 0;
  OS::Window::GetFrameSize(nFrameW, nFrameH);
  WindowRect rect{0, 0, s_nClientWidth + nFrameW, s_nClientHeight + nFrameH};
  PlaceWindowRect(rect);
  return rect;
}

} // namespace

void ApplyWindowSize()
{
  if (s_uFlags & WindowFullScreen)
    return;
  WindowRect rect = PlacedClientRect();
  OS::Window::SetClientRect(rect.left, rect.top, s_nClientWidth, s_nClientHeight);
}

void SetVideoMode(int32_t nWidth, int32_t nHeight, bool bFullScreen)
{
  s_nClientWidth = nWidth;
  s_nClientHeight = nHeight;
  if (!bFullScreen) {
    OS::Window::Rect rc;
    bool bResize = OS::Window::GetClientRect(rc) && (rc.Width() != nWidth || rc.Height() != nHeight);
    if (s_uFlags & WindowFullScreen) {
      s_uFlags &= ~uint32_t(WindowFullScreen);
      s_uStyle = StyleWindowed;
      OS::Window::SetFullScreen(false);
      bResize = true;
    }
    // Dragging the frame can't make the client smaller than the least
    // size, or than a smaller size the program asked for itself.
    OS::Window::SetMinimumClientSize(std::min(nWidth, kMinClientWidth), std::min(nHeight, kMinClientHeight));
    // A new size asked for in windowed mode is applied, not overwritten by
    // the old client rectangle read below.
    if (bResize)
      ApplyWindowSize();
    ReadClientRect();
    return;
  }
  if (!(s_uFlags & WindowFullScreen)) {
    s_uFlags |= WindowFullScreen;
    s_uStyle = StylePopup;
    OS::Window::SetFullScreen(true);
  }
  s_nClientX = 0;
  s_nClientY = 0;
}

void RequestQuit()
{
  AllowAccessibilityShortcuts(true);
  s_bQuitRequested = true;
}

// The desktop's sticky, toggle and filter keys have no hot keys that the
// window system lets a program switch here: only the request is kept.
void AllowAccessibilityShortcuts(bool bAllow)
{
  s_bAccessibilityShortcuts = bAllow;
}

void HideCursor() { s_bCursorHidden = true; }
void ShowCursor() { s_bCursorHidden = false; }
void Minimize() { OS::Window::Minimize(); }
bool IsInactive() { return s_bCursorHidden || !s_bActive; }

bool HasWindow() { return OS::Window::Exists(); }
void* GetWindowHandle() { return OS::Window::GetNativeHandle(); }
uint32_t GetWindowFlags() { return s_uFlags; }
uint32_t GetWindowStyle() { return s_uStyle; }
bool IsFullScreen() { return (s_uFlags & WindowFullScreen) != 0; }
int32_t GetClientWidth() { return s_nClientWidth; }
int32_t GetClientHeight() { return s_nClientHeight; }
int32_t GetClientX() { return s_nClientX; }
int32_t GetClientY() { return s_nClientY; }
bool IsActive() { return s_bActive; }
bool IsMinimized() { return s_bMinimized; }
bool HasFocus() { return s_bHasFocus; }
int32_t GetViewWidth() { return s_nClientWidth * 100 / 100; }
int32_t GetViewHeight() { return s_nClientHeight * 100 / 100; }
int32_t GetViewMarginX() { return (s_nClientWidth - GetViewWidth()) / 2; }
int32_t GetViewMarginY() { return (s_nClientHeight - GetViewHeight()) / 2; }

void Done()
{
  if (OS::Window::Exists()) {
    OS::Window::InhibitScreenSaver(false);
    if (!OS::Window::Destroy())
      CR_PRINT_ERROR(Debug::g_chDebug, "%s", "Terminal::Done(): can not destroy the window!");
  }
  s_bActive = false;
  s_bHasFocus = false;
}

void GetCursorScreenPos(int32_t& nX, int32_t& nY)
{
  OS::Window::GetCursorScreenPos(nX, nY);
}

void GetCursorClientPos(int32_t& nX, int32_t& nY)
{
  nX = nY = 0;
  if (!OS::Window::Exists())
    return;
  GetCursorScreenPos(nX, nY);
  nX -= s_nClientX;
  nY -= s_nClientY;
}

void SetCursorClientPos(int32_t nX, int32_t nY)
{
  OS::Window::SetCursorScreenPos(nX + s_nClientX, nY + s_nClientY);
  // Our own record follows at once: without a display the warp above moves
  // nothing and sends no motion event, and the pickers read this record.
  Internal::SetMousePosition(nX, nY);
  // The targets hear of the move as they would from a real pointer.
  if (!HasWindow())
    QueueMouseEvent(MousePos, nX, nY, 0);
}

void CenterCursor()
{
  OS::Window::SetCursorScreenPos(s_nClientX + s_nClientWidth / 2, s_nClientY + s_nClientHeight / 2);
}

void ScreenToRelPos(int32_t nScreenX, int32_t nScreenY, float& fX, float& fY)
{
  int32_t nHalfW = s_nClientWidth / 2, nHalfH = s_nClientHeight / 2;
  // A client area under two pixels has no halves to divide by.
  fX = nHalfW ? float(nScreenX - nHalfW - s_nClientX) / float(nHalfW) : 0.0f;
  fY = nHalfH ? float(nScreenY - nHalfH - s_nClientY) / float(nHalfH) : 0.0f;
}

void GetMouseRelPos(float& fX, float& fY)
{
  int32_t nX = 0, nY = 0;
  GetCursorScreenPos(nX, nY);
  ScreenToRelPos(nX, nY, fX, fY);
}

void SetMouseRelPos(float fX, float fY)
{
  int32_t nW = s_nClientWidth, nH = s_nClientHeight;
  OS::Window::SetCursorScreenPos(nW / 2 + int32_t(float(nW) * fX * 0.5f) + s_nClientX,
                                 nH / 2 + int32_t(float(nH) * fY * 0.5f) + s_nClientY);
}

void ReleaseCursorClip()
{
  OS::Window::ReleaseCursorClip();
}

} // namespace Corvel::Terminal

namespace Corvel::RenderWindow {

namespace {

// On whichever thread found the window system gone: it cannot go on, and
// the main thread may be drawing with the statics that exit() would
// destroy, so the process ends at once with a failure status.
void OnDisplayLost(const char* pWhat)
{
  CR_PRINT_ERROR(g_chCore, "%s: the engine ends", pWhat);
  std::fprintf(stderr, "%s: the engine ends\n", pWhat);
  ExitProcessNow(kExitDisplayLost);
}

} // namespace

bool Init(const char* pName, int32_t nWidth, int32_t nHeight, uint32_t uFlags, uint32_t /*uIconId*/)
{
  using namespace Terminal;
  if (OS::Window::Exists())
    return false;
  // The target list is left alone: the game may add its targets before the
  // scripts open the window, and a window opened again keeps them.
  s_uFlags = 0;
  s_bActive = false;
  s_bFirstSize = true;
  bool bFull = (uFlags & WindowFullScreen) != 0;
  s_uStyle = bFull ? StylePopup : StyleWindowed;
  s_uFlags = uFlags & ~uint32_t(WindowFullScreen);
  OS::Window::SetDisplayLostHandler(&OnDisplayLost);
  s_nClientWidth = nWidth;
  s_nClientHeight = nHeight;
  WindowRect rect = PlacedClientRect();
  if (!OS::Window::Create(pName ? pName : "", rect.left, rect.top, nWidth, nHeight, bFull)) {
    if (Debug::g_chDebug.IsEnabled())
      CR_FATAL("%s", "RenderWindow::Init(): can not create a window!");
    return false;
  }
  OS::Window::InhibitScreenSaver(true);
  OS::Window::Show();
  s_uFlags = uFlags;
  s_uFlags &= ~uint32_t(WindowFullScreen);  // SetVideoMode switches and records it
  SetVideoMode(nWidth, nHeight, bFull);
  AllowAccessibilityShortcuts(false);
  GetKeyNameTable();
  return true;
}

} // namespace Corvel::RenderWindow
