// The adapter probe: once per process, on a short-lived thread with a
// headless context of its own, so that any thread may ask for the adapter.
#include <mutex>
#include <thread>

#include "Vistra/device/gl/vdEGLContext.h"
#include "Vistra/device/gl/vdGLDevice.h"
#include "Vistra/device/gl/vdGLFunctions.h"

namespace Vistra::vd3d {

namespace {

AdapterStrings ReadAdapterStrings()
{
  AdapterStrings strings;
  std::string why;
  std::unique_ptr<gl::EglContext> pContext = gl::EglContext::Create(&why, false);
  auto getString = pContext ? reinterpret_cast<PFNGLGETSTRINGPROC>(gl::EglContext::Lookup("glGetString")) : nullptr;
  if (!getString)
    return strings;
  auto text = [&](GLenum name) {
    const GLubyte* p = getString(name);
    return p ? std::string(reinterpret_cast<const char*>(p)) : std::string();
  };
  strings.vendor = text(GL_VENDOR);
  strings.renderer = text(GL_RENDERER);
  return strings;
}

} // namespace

AdapterStrings ProbeGLAdapter()
{
  static std::once_flag s_Once;
  static AdapterStrings s_Strings;
  std::call_once(s_Once, [] { std::thread([] { s_Strings = ReadAdapterStrings(); }).join(); });
  return s_Strings;
}

} // namespace Vistra::vd3d
