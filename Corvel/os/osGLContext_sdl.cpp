// The main window's OpenGL context on SDL.
#include "Corvel/os/osGLContext.h"

#include <SDL.h>

#include <atomic>

#include "Corvel/os/osSdl.h"
#include "Corvel/os/osWindow.h"

namespace Corvel::OS {

namespace {

std::atomic<int> s_nGLMajor{0}, s_nGLMinor{0};
SDL_GLContext s_pContext = nullptr;

SDL_Window* MainWindow() { return static_cast<SDL_Window*>(Window::GetNativeHandle()); }

// One extra load keeps the GL library (and the driver it opened) resident for
// the process's life: windows come and go, and a driver unloaded at exit
// would leave its allocations nameless in leak reports.
bool KeepGLLibraryLoaded()
{
  static const bool s_bLoaded = SDL_GL_LoadLibrary(nullptr) == 0;
  return s_bLoaded;
}

} // namespace

uint32_t SdlGLWindowFlags() { return s_nGLMajor.load() ? SDL_WINDOW_OPENGL : 0; }

} // namespace Corvel::OS

namespace Corvel::OS::Window {

void RequestGL(int nMajor, int nMinor)
{
  s_nGLMajor = nMajor;
  s_nGLMinor = nMinor;
}

bool CreateGLContext(const char** ppWhy)
{
  SDL_Window* pWindow = MainWindow();
  const char* pWhy = nullptr;
  if (s_pContext)
    pWhy = "a GL context exists already";
  else if (!pWindow || !(SDL_GetWindowFlags(pWindow) & SDL_WINDOW_OPENGL))
    pWhy = "no window made for GL";
  else if (!KeepGLLibraryLoaded())
    pWhy = SDL_GetError();
  if (!pWhy) {
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, s_nGLMajor.load());
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, s_nGLMinor.load());
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    s_pContext = SDL_GL_CreateContext(pWindow);
    if (!s_pContext)
      pWhy = SDL_GetError();
  }
  if (pWhy && ppWhy)
    *ppWhy = pWhy;
  return !pWhy;
}

void DestroyGLContext()
{
  if (!s_pContext)
    return;
  SDL_GL_MakeCurrent(MainWindow(), nullptr);
  SDL_GL_DeleteContext(s_pContext);
  s_pContext = nullptr;
}

bool MakeGLCurrent() { return s_pContext && SDL_GL_MakeCurrent(MainWindow(), s_pContext) == 0; }

void SwapGL()
{
  if (s_pContext)
    SDL_GL_SwapWindow(MainWindow());
}

bool SetSwapInterval(int nInterval) { return s_pContext && SDL_GL_SetSwapInterval(nInterval) == 0; }

int GetSwapInterval() { return s_pContext ? SDL_GL_GetSwapInterval() : 0; }

void GetDrawableSize(int& nWidth, int& nHeight)
{
  nWidth = nHeight = 0;
  if (SDL_Window* pWindow = MainWindow())
    SDL_GL_GetDrawableSize(pWindow, &nWidth, &nHeight);
}

void* GetGLProcAddress(const char* pName) { return s_pContext ? SDL_GL_GetProcAddress(pName) : nullptr; }

} // namespace Corvel::OS::Window
