// The main window's GL context, through the OS layer's window service.
#include "Corvel/os/osGLContext.h"
#include "Vistra/device/gl/vdGLContext.h"
#include "Vistra/device/gl/vdGLFunctions.h"

namespace Vistra::vd3d::gl {

namespace {

namespace Window = Corvel::OS::Window;

// Implements the Context interface by forwarding to the OS layer's window service, which holds the
// actual GL context; the object has no fields of its own. CreateWindowContext has the service
// create the context first and then loads the GL entry points through it.
class WindowContext final : public Context
{
public:
  ~WindowContext() override { Window::DestroyGLContext(); }
  bool MakeCurrent() override { return Window::MakeGLCurrent(); }
  bool HasWindow() const override { return true; }
  void Swap() override { Window::SwapGL(); }
  void GetDrawableSize(int& nWidth, int& nHeight) override { Window::GetDrawableSize(nWidth, nHeight); }
  void SetSwapInterval(int nInterval) override { Window::SetSwapInterval(nInterval); }
};

} // namespace

std::unique_ptr<Context> CreateWindowContext(std::string* pWhy)
{
  const char* pWindowWhy = "";
  if (!Window::CreateGLContext(&pWindowWhy)) {
    *pWhy = std::string("no window GL context: ") + pWindowWhy;
    return nullptr;
  }
  // Made before the entry points are loaded, so that the early return below destroys it and its
  // destructor takes the GL context down again.
  auto pContext = std::make_unique<WindowContext>();
  const char* pMissing = nullptr;
  if (!LoadFunctions(Window::GetGLProcAddress, &pMissing)) {
    *pWhy = std::string("missing GL entry point ") + pMissing;
    return nullptr;
  }
  return pContext;
}

} // namespace Vistra::vd3d::gl
