// A GL context the GL back end draws with: headless (EGL surfaceless) or the
// main window's. Current on the render thread.
#pragma once

#include <memory>
#include <string>

namespace Vistra::vd3d::gl {

class Context
{
public:
  virtual ~Context() = default;
  virtual bool MakeCurrent() = 0;
  // When another context is current on this thread (a device released while
  // the next one draws), binds this one and returns true; GiveBack binds the
  // other again. False when this one is current already or cannot lend itself.
  virtual bool Borrow() { return false; }
  virtual void GiveBack() {}
  // True when Present has a window to show the back buffer in.
  virtual bool HasWindow() const { return false; }
  virtual void Swap() {}
  virtual void GetDrawableSize(int& nWidth, int& nHeight) { nWidth = nHeight = 0; }
  virtual void SetSwapInterval(int) {}
};

// The main window's context (the window was created after RequestGL(4, 5)),
// current, with the GL entry points loaded; null and why when it cannot be made.
std::unique_ptr<Context> CreateWindowContext(std::string* pWhy);

} // namespace Vistra::vd3d::gl
