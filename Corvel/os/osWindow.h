// The main window of the OS layer: creation, placement, cursor and the
// window system's events translated into a neutral form. Every function
// belongs to the main thread except where it says otherwise. Without a
// display the back end falls back to an off-screen window system.
#pragma once

#include <cstdint>

namespace Corvel::OS::Window {

struct Rect
{
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  int32_t Width() const { return right - left; }
  int32_t Height() const { return bottom - top; }
};

// A window-system event in the form of the window messages the terminal knows.
struct Event
{
  enum Type : uint32_t {
    None,
    Close,        // the user or the system asks the window to close
    Move,         // x, y: new client position on the screen
    Size,         // sizeType (0 restored, 1 minimised, 2 maximised), width, height
    Activate,     // active: the window became the active application window
    SetFocus,
    KillFocus,
    KeyDown,      // key, ch (unshifted character), repeat, sys (alt held)
    KeyUp,        // key, ch, sys
    Char,         // ch: one UTF-16 unit of typed text
    MouseMove,    // x, y in client coordinates
    ButtonDown,   // button (0 left, 1 right, 2 middle), x, y, doubleClick
    ButtonUp,     // button, x, y
    Wheel,        // delta (120 per notch, positive forward), x, y in client coordinates
  };
  Type type = None;
  int32_t x = 0, y = 0;
  int32_t width = 0, height = 0;
  uint32_t sizeType = 0;
  int32_t key = 0;
  uint16_t ch = 0;
  int32_t delta = 0;
  uint8_t button = 0;
  bool repeat = false;
  bool sys = false;
  bool doubleClick = false;
  bool active = false;
};

// Called on whichever thread finds the window system gone (the display's
// connection dead, or a request the display refused, as when another client
// destroyed the window), with a line saying so that names the display; it
// should end the process. When it returns, or none is set, the process ends
// with status 1.
using DisplayLostHandler = void (*)(const char* pWhat);
// Any thread; null removes the handler.
void SetDisplayLostHandler(DisplayLostHandler pfn);

// Starts the window system; true when a display (or the off-screen
// fallback) is available. Called by Create; safe to repeat.
bool InitVideo();
// True when a real display (not the off-screen fallback) serves the windows.
bool HasDisplay();

// Creates the one window with its client area at (x, y) of size w x h;
// false when one exists or the system refuses.
bool Create(const char* pTitle, int32_t nX, int32_t nY, int32_t nWidth, int32_t nHeight, bool bFullScreen);
// Destroys the window; false when the system failed to.
bool Destroy();
bool Exists();
// The window system's own object of the window (an SDL_Window on this
// platform), for the render device; null without a window.
void* GetNativeHandle();
// Takes the next event; false when none is waiting.
bool PollEvent(Event& out);

void SetFullScreen(bool bFullScreen);
void SetClientRect(int32_t nX, int32_t nY, int32_t nWidth, int32_t nHeight);
// The client area's screen position and size; false without a window.
bool GetClientRect(Rect& out);
// Width and height the frame adds around a client area (0 in full screen).
void GetFrameSize(int32_t& nWidth, int32_t& nHeight);
// Desktop area free of panels; false when unknown.
bool GetWorkArea(Rect& out);
void SetMinimumClientSize(int32_t nWidth, int32_t nHeight);
void Show();
void Minimize();
// Whether a full-screen window minimises itself when the application loses
// the focus (the window system's default is yes). Any time, any thread.
void SetMinimizeOnFocusLoss(bool bMinimize);
bool MinimizesOnFocusLoss();
// True while the window is minimised; false without a window.
bool IsMinimized();
void ShowCursor(bool bShow);
void CaptureMouse(bool bCapture);
void ReleaseCursorClip();
// Cursor position on the screen.
void GetCursorScreenPos(int32_t& nX, int32_t& nY);
void SetCursorScreenPos(int32_t nX, int32_t nY);
// Screen saver and monitor power-down stay off while the window exists.
void InhibitScreenSaver(bool bInhibit);

// Synthetic input posted to the window system's queue as if the user made
// it (automated input and tests): a key at a USB HID keyboard usage, typed
// UTF-8 text, a mouse move or a button (0 left, 1 right, 2 middle) in
// client coordinates. False without a window.
bool PostKey(uint32_t uUsage, bool bDown, bool bRepeat);
bool PostText(const char* pUtf8);
bool PostMouseMove(int32_t nX, int32_t nY);
bool PostButton(uint8_t uButton, bool bDown, int32_t nX, int32_t nY);

} // namespace Corvel::OS::Window
