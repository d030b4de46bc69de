// The terminal: the engine's input layer and its main window.
// The main thread pumps window messages and queues small event records under
// the terminal lock. Each tick the script thread empties the queue, offering
// every event to the targets oldest first; the first target that takes it
// ends the offer. Targets run with the terminal lock held. The terminal
// variables (client rectangle, activity, mouse state) are written by the main
// thread and may be read from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <unordered_map>

#include "Corvel/core/crPoint.h"

namespace Corvel::OS::Window {
struct Event;
}

namespace Corvel::Terminal {

enum KeyboardKind : uint32_t { KbdChar = 0, KbdKeyUp = 1, KbdKeyDown = 2 };
enum MouseKind : uint32_t {
  MouseMove = 0, MousePos = 1, MouseWheel = 2,
  LButtonDown = 3, LButtonUp = 4, LButtonDoubleClick = 5,
  RButtonDown = 6, RButtonUp = 7, RButtonDoubleClick = 8,
  MButtonDown = 9, MButtonUp = 10, MButtonDoubleClick = 11,
};
enum SystemKind : uint32_t {
  SystemSize = 0, SystemSizeRequest = 1, SystemActivate = 2, SystemInactivate = 3, SystemMinimize = 4,
};

struct KeyboardEvent
{
  uint32_t kind;
  int32_t key;     // Windows virtual-key code, -1 for characters
  uint16_t ch;     // UTF-16 unit
  uint8_t repeat;  // 1 when the key was already down
};

struct MouseEvent
{
  uint32_t kind;
  int32_t x, y;    // client coordinates
  int32_t delta;   // wheel: 120 per notch, positive forward
};

struct SystemEvent
{
  uint32_t kind;
  int32_t width, height;
};

// Name under which the scripts receive an event kind ("KbdKeyDown",
// "MouseWheelForward"...). A wheel event is named by the sign of its delta.
const char* GetKeyboardKindName(uint32_t uKind);
const char* GetMouseKindName(uint32_t uKind, int32_t nDelta);
const char* GetSystemKindName(uint32_t uKind);

// Receiver of terminal events. A handler returns 0 when it consumed the event,
// non-zero to let the next target see it. Destroying a target removes it.
class Target
{
public:
  virtual ~Target();
  virtual int OnKeyboard(const KeyboardEvent& event);
  virtual int OnMouse(const MouseEvent& event);
  virtual int OnSystem(const SystemEvent& event);
};

void AddTarget(Target* pTarget);
// Removes the first occurrence; nothing when absent.
void RemoveTarget(Target* pTarget);
// Empties the target list (a test's fresh start; the window keeps it).
void ClearTargets();
// While set, that target alone receives mouse events.
void SetMouseCapture(Target* pTarget);

void QueueKeyboardEvent(uint32_t uKind, int32_t nKey, uint16_t uChar, uint8_t uRepeat);
void QueueMouseEvent(uint32_t uKind, int32_t nX, int32_t nY, int32_t nDelta);
void QueueSystemEvent(uint32_t uKind, int32_t nWidth, int32_t nHeight);
// Number of bytes waiting in the queue (13, 17 or 13 per record).
size_t GetQueuedBytes();

// Drains the queue on the script thread; the Locked form also holds the pump
// lock, so it never runs inside a pump pass.
void DispatchQueuedEvents();
void DispatchQueuedEventsLocked();
// 0 when a target consumed the event, 1 otherwise.
int DispatchKeyboard(const KeyboardEvent& event);
int DispatchMouse(const MouseEvent& event);
int DispatchSystem(const SystemEvent& event);

// The process-wide id of the script thread (0xFFFFFFFF until it runs), kept
// by the application shell; IsKeyDown compares the calling thread with it.
void SetScriptThreadIdSource(const std::atomic<uint32_t>* pId);

// On the script thread the state the dispatched events left; elsewhere the
// live keyboard state of the window system.
bool IsKeyDown(int32_t nKey);
bool IsKeyToggled(int32_t nKey);
// Marks every key the dispatched events left down as released (script thread).
void ClearKeysPressed();
bool IsLeftButtonDown();
bool IsRightButtonDown();
bool IsMiddleButtonDown();
// Mouse position in client coordinates, z InvalidZ; (0, 0) after the window
// lost activation.
Point GetMousePos();
int32_t GetMouseX();
int32_t GetMouseY();
// Mouse button bits: 0x1 left, 0x2 right, 0x4 middle.
uint32_t GetMouseButtons();

// Key code of a key name, 0 when unknown or empty. Longer names are
// upper-cased first; one character is looked up as it is.
int32_t ParseKey(const char* pName);
// Every name of the code joined by ",", empty when none.
std::string GetKeyName(int32_t nKey);
// The table of every key name, built once on first use and kept for the run.
const std::unordered_map<std::string, int32_t>& GetKeyNameTable();
// Number of names in the catalogue (183).
size_t GetKeyNameCount();

// Main window (created by RenderWindow::Init, main thread only).

enum WindowFlags : uint32_t {
  WindowFullScreen = 0x01, WindowTop = 0x08, WindowBottom = 0x10, WindowLeft = 0x20, WindowRight = 0x40,
};
enum : uint32_t { StyleWindowed = 0x10CE0000, StylePopup = 0x80000000 };

struct WindowRect
{
  int32_t left = 0, top = 0, right = 0, bottom = 0;
};

// Destroys the window and its state.
void Done();
// Pumps the pending window messages once; false once quitting was asked for.
bool ProcessMessages();
void SetVideoMode(int32_t nWidth, int32_t nHeight, bool bFullScreen);
// Windowed only: resizes and places the window around the recorded client size.
void ApplyWindowSize();
// Fits a window rectangle onto the desktop's work area as the window flags
// ask (centred, clamped).
void PlaceWindowRect(WindowRect& rect);
// The same on a given work area and flags.
void PlaceWindowRectIn(WindowRect& rect, const WindowRect& work, uint32_t uFlags);
// Restores the accessibility settings and asks the next pump to quit. Any thread.
void RequestQuit();
void AllowAccessibilityShortcuts(bool bAllow);
// Cursor visibility requests, applied by the next pump. Any thread.
void HideCursor();
void ShowCursor();
void Minimize();
// True while the cursor is hidden on request or the window lacks focus.
bool IsInactive();

bool HasWindow();
// The window system's object of the window, null without one.
void* GetWindowHandle();
uint32_t GetWindowFlags();
uint32_t GetWindowStyle();
bool IsFullScreen();
int32_t GetClientWidth();
int32_t GetClientHeight();
int32_t GetClientX();
int32_t GetClientY();
bool IsActive();
bool IsMinimized();
bool HasFocus();
// The usable view area (the whole client area) and its side margins.
int32_t GetViewWidth();
int32_t GetViewHeight();
int32_t GetViewMarginX();
int32_t GetViewMarginY();

// Activity change from the window system; queues SystemActivate or
// SystemInactivate once per change.
void SetActive(bool bActive);

// The window procedure: turns one window-system event into terminal
// state and events. Returns false when the event asked the program to quit.
// The pump calls it; tests may feed events through it directly.
bool HandleWindowEvent(const OS::Window::Event& event);

// Cursor, with the client rectangle (x0, y0, w, h).
void GetCursorScreenPos(int32_t& nX, int32_t& nY);
// Client coordinates; (0, 0) without a window.
void GetCursorClientPos(int32_t& nX, int32_t& nY);
void SetCursorClientPos(int32_t nX, int32_t nY);
void CenterCursor();
// -1..1 across the client area.
void GetMouseRelPos(float& fX, float& fY);
void ScreenToRelPos(int32_t nScreenX, int32_t nScreenY, float& fX, float& fY);
void SetMouseRelPos(float fX, float fY);
void ReleaseCursorClip();

} // namespace Corvel::Terminal

namespace Corvel::RenderWindow {

// The process's exit status when the window system's connection dies under
// the window: the log names the display, and the process ends at once.
constexpr int kExitDisplayLost = 1;

// Creates the main window once, with a client area of the given size;
// false when a window exists or creation fails. The icon id is kept for
// back ends that show one.
bool Init(const char* pName, int32_t nWidth, int32_t nHeight, uint32_t uFlags, uint32_t uIconId);

} // namespace Corvel::RenderWindow
