// The main window's OpenGL context: a service of the window for the
// renderer's GL back end. Ask for GL before the window is created; then one
// context at a time, on the thread that made it (the render thread).
#pragma once

namespace Corvel::OS::Window {

// Makes the next Create give a window that can hold a GL context of that
// version (core profile). Call before Create.
void RequestGL(int nMajor, int nMinor);
// Creates the context and makes it current; false (and why, in *ppWhy, when
// given) without a GL window or when the system refuses.
bool CreateGLContext(const char** ppWhy);
void DestroyGLContext();
bool MakeGLCurrent();
// Shows the back buffer of the window's default framebuffer.
void SwapGL();
// 0 immediate, 1 wait for the vertical blank; false when refused.
bool SetSwapInterval(int nInterval);
// The interval in force; 0 without a context.
int GetSwapInterval();
// The size of the window's default framebuffer in pixels.
void GetDrawableSize(int& nWidth, int& nHeight);
// The address of a GL entry point; null when there is none.
void* GetGLProcAddress(const char* pName);

} // namespace Corvel::OS::Window
