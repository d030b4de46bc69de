// GL entry points, loaded through the context's lookup.
#include "Vistra/device/gl/vdGLFunctions.h"

namespace Vistra::vd3d::gl {

// Defines one null pointer per entry of the header's list, then fills them in list order through
// the caller's lookup.
#define VD_GL_DEFINE(type, name) type name = nullptr;
VD_GL_FUNCTIONS(VD_GL_DEFINE)
#undef VD_GL_DEFINE

bool LoadFunctions(void* (*pLookup)(const char*), const char** ppMissing)
{
// #name is a string literal, so *ppMissing stays valid after the return; pointers loaded before
// the missing one keep their values.
#define VD_GL_LOAD(type, name)                                                                              \
  name = reinterpret_cast<type>(pLookup(#name));                                                            \
  if (!name) {                                                                                              \
    *ppMissing = #name;                                                                                     \
    return false;                                                                                           \
  }
  // Reaching the end means no pointer is null, and *ppMissing was not written.
  VD_GL_FUNCTIONS(VD_GL_LOAD)
#undef VD_GL_LOAD
  return true;
}

} // namespace Vistra::vd3d::gl
