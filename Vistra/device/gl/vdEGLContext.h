// A GL 4.5 core context without any surface, on EGL's surfaceless platform:
// the headless back end draws only into its own framebuffers. One context
// per device, current on the thread that created it.
#pragma once

#include <memory>
#include <string>

#include "Vistra/device/gl/vdGLContext.h"

namespace Vistra::vd3d::gl {

class EglContext final : public Context
{
public:
  // Creates the context, makes it current and loads the GL entry points
  // (unless bLoadFunctions is false: the adapter probe reads two strings on a
  // thread of its own and leaves the shared entry points alone); null (and
  // why, in *pWhy) when the machine has no usable EGL.
  static std::unique_ptr<EglContext> Create(std::string* pWhy, bool bLoadFunctions = true);
  // An entry point of the current context.
  static void* Lookup(const char* pName);
  ~EglContext() override;
  EglContext(const EglContext&) = delete;
  EglContext& operator=(const EglContext&) = delete;

  bool MakeCurrent() override;
  bool Borrow() override;
  void GiveBack() override;

private:
  EglContext() = default;

  void* m_pDisplay = nullptr;
  void* m_pContext = nullptr;
  // The binding Borrow replaced: display, draw and read surfaces, context.
  void* m_pLent[4] = {};
};

} // namespace Vistra::vd3d::gl
