// The surfaceless EGL context of the headless GL back end.
#include "Vistra/device/gl/vdEGLContext.h"

#include <algorithm>
#include <iterator>

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include "Vistra/device/gl/vdGLFunctions.h"

namespace Vistra::vd3d::gl {

namespace {

// The platform call is an EGL extension, so its address is looked up at run time. An EGL without
// it gives EGL_NO_DISPLAY, which Create reports just as it does a failed eglInitialize.
EGLDisplay SurfacelessDisplay()
{
  auto getDisplay =
      reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
  if (!getDisplay)
    return EGL_NO_DISPLAY;
  return getDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
}

} // namespace

void* EglContext::Lookup(const char* pName) { return reinterpret_cast<void*>(eglGetProcAddress(pName)); }

std::unique_ptr<EglContext> EglContext::Create(std::string* pWhy, bool bLoadFunctions)
{
  // Each early return below drops this pointer, and the destructor then undoes only what was
  // reached: nothing while m_pDisplay is null, and no eglDestroyContext while m_pContext is null.
  std::unique_ptr<EglContext> pContext(new EglContext);
  EGLDisplay display = SurfacelessDisplay();
  EGLint nMajor = 0, nMinor = 0;
  if (display == EGL_NO_DISPLAY || !eglInitialize(display, &nMajor, &nMinor)) {
    *pWhy = "no surfaceless EGL display";
    return nullptr;
  }
  pContext->m_pDisplay = display;
  const EGLint attribs[] = {EGL_CONTEXT_MAJOR_VERSION, 4, EGL_CONTEXT_MINOR_VERSION, 5,
                            EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
  // EGL starts a thread on OpenGL ES, so desktop GL has to be bound before the context is created.
  // No config is named, since the context never gets a surface.
  if (!eglBindAPI(EGL_OPENGL_API) ||
      !(pContext->m_pContext = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attribs))) {
    *pWhy = "no OpenGL 4.5 core context";
    return nullptr;
  }
  const char* pMissing = nullptr;
  if (!pContext->MakeCurrent()) {
    *pWhy = "the context cannot be made current";
    return nullptr;
  }
  if (bLoadFunctions && !LoadFunctions(Lookup, &pMissing)) {
    *pWhy = std::string("missing GL entry point ") + pMissing;
    return nullptr;
  }
  return pContext;
}

EglContext::~EglContext()
{
  if (!m_pDisplay)
    return;
  auto display = static_cast<EGLDisplay>(m_pDisplay);
  // Another device's context may be current here (a device released after
  // the next one started): that one stays bound.
  if (m_pContext && eglGetCurrentContext() == static_cast<EGLContext>(m_pContext))
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  if (m_pContext)
    eglDestroyContext(display, static_cast<EGLContext>(m_pContext));
  // The display stays initialised: EGL shares it process-wide and later contexts reuse it.
}

bool EglContext::MakeCurrent()
{
  return eglMakeCurrent(static_cast<EGLDisplay>(m_pDisplay), EGL_NO_SURFACE, EGL_NO_SURFACE,
                        static_cast<EGLContext>(m_pContext)) == EGL_TRUE;
}

// The old binding is saved before MakeCurrent replaces it. A second Borrow before GiveBack finds
// this context current and returns false, so the saved binding is not overwritten.
bool EglContext::Borrow()
{
  EGLContext current = eglGetCurrentContext();
  if (current == EGL_NO_CONTEXT || current == static_cast<EGLContext>(m_pContext))
    return false;
  m_pLent[0] = eglGetCurrentDisplay();
  m_pLent[1] = eglGetCurrentSurface(EGL_DRAW);
  m_pLent[2] = eglGetCurrentSurface(EGL_READ);
  m_pLent[3] = current;
  return MakeCurrent();
}

// Call it only after a Borrow that returned true: m_pLent starts out null and is cleared again
// here, so without one there is no binding to restore.
void EglContext::GiveBack()
{
  eglMakeCurrent(static_cast<EGLDisplay>(m_pLent[0]), static_cast<EGLSurface>(m_pLent[1]),
                 static_cast<EGLSurface>(m_pLent[2]), static_cast<EGLContext>(m_pLent[3]));
  std::fill(std::begin(m_pLent), std::end(m_pLent), nullptr);
}

} // namespace Vistra::vd3d::gl
