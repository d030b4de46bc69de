// D3D formats and states in GL terms.
#pragma once

#include "Vistra/device/gl/vdGLFunctions.h"
#include "Vistra/device/vdTypes.h"

namespace Vistra::vd3d::gl {

struct GLFormat
{
  GLenum internalFormat;
  GLenum format, type; // upload and read-back in D3D byte order
  GLint swizzle[4];
  bool bDepth, bStencil;
};

// The GL side of a format; null for one the GL device refuses to create.
const GLFormat* FormatOf(D3DFORMAT format);
GLenum CompareOf(DWORD uCmp);
GLenum PrimitiveOf(D3DPRIMITIVETYPE type);
// A blend factor; on a target without alpha (X8) destination alpha reads as one.
GLenum BlendOf(DWORD uBlend, bool bTargetHasAlpha);
GLenum BlendOpOf(DWORD uOp);
// KEEP ... DECR; the saturating D3D operations are GL's plain INCR/DECR.
GLenum StencilOpOf(DWORD uOp);
GLenum AddressOf(DWORD uAddress);
// The minification filter from D3D's MIN and MIP filters.
GLenum MinFilterOf(DWORD uMin, DWORD uMip);

} // namespace Vistra::vd3d::gl
