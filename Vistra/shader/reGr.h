// Immediate drawing for render-thread code that owns no buffer or effect:
// begin a primitive of a kind and vertex format, append vertices that take
// the current colour and texture coordinate, flush. A flush is one
// user-pointer draw through a variant of "shaders/vistra/gr.fx" picked by
// defines (or through the caller's own begun effect with flags bit 0).
// Primitive kinds: line list = 1, line strip = 2, triangle list = 3,
// triangle strip = 4, triangle fan = 5, point list = 6. Format bits: 1 colour, 2 texture coordinate.
// Flags: 1 caller's effect, 2 post-projection positions, 4 never wireframe.
// All state is process-wide and belongs to the render thread.
#pragma once

#include <cstdint>

#include "Vistra/device/vdDevice.h"
#include "Vistra/device/vdEffect.h"

namespace Vistra {

class Shader;

// The device gr draws on (null: the render device's).
void GrInit(vd3d::IDirect3DDevice9* pDevice = nullptr);
void GrDone();
void GrReset();
void GrResetWithDepthWrite();
void GrResetTransforms();
void GrSetMatrix(const float m[16]);
void GrSetDepthTest(bool bOn);
void GrSetDepthWrite(bool bOn);
void GrEnableAlphaBlend();
void GrSetColorSourceDiffuse();
void GrSetAlphaSourceDiffuse();
// Colour source 0..11 and alpha source 0..2 (the gr.fx define tables).
void GrSetColorSource(int32_t nMode);
void GrSetAlphaSource(int32_t nMode);
void GrSetCullMode(uint32_t uCull);
void GrSetTexture(vd3d::IDirect3DBaseTexture9* pTexture);
void GrBegin(int32_t nKind, int32_t nFormat, int32_t nFlags);
// The colour of the following vertices (0xAARRGGBB); nothing happens before
// a begin or while the vertices carry no colour.
void GrColor(uint32_t uArgb);
void GrColor(uint8_t a, uint8_t r, uint8_t g, uint8_t b);
uint32_t GrGetCurrentColor();
void GrTexCoord(float u, float v);
// Appends a vertex (inline for the common case of room in the array).
inline void GrVertex(float x, float y, float z);
// A pixel position on the current target.
void GrVertex2D(float x, float y);
int32_t GrGetVertexCount();
void GrFlush();

// For tests and statistics: the vertex array's capacity in 32-bit words and its words.
uint32_t GrGetCapacityWords();
const uint32_t* GrGetVertexWords();
// The nine gr.fx parameter handles of the shader ("DiffuseMap" ... "StencilFunc"),
// resolved into its parameter block (made when missing); null where absent.
const vd3d::D3DXHANDLE* GrGetShaderHandles(::Vistra::Shader& shader);
// The define text of the variant the last begin selected ("" when none).
const char* GrGetSelectedDefines();

// The write cursor GrVertex works on; gr's own state, here only so the
// per-vertex path can be inlined.
struct GrCursor
{
  uint32_t* pWrite = nullptr; // the next vertex's first word
  uint32_t* pEnd = nullptr;   // one past the array
  int32_t nStride = 0;        // words
  int32_t nFormat = 0;
  int32_t nCount = 0;
  uint32_t uColor = 0;
  float u = 0.0f, v = 0.0f;
};
extern GrCursor g_GrCursor;
// GrVertex when the array must grow first (or does not exist yet).
void GrVertexGrow(float x, float y, float z);

inline void GrVertex(float x, float y, float z)
{
  GrCursor& c = g_GrCursor;
  // Everything read before the stores: they could alias the cursor.
  uint32_t* p = c.pWrite;
  const int32_t nStride = c.nStride, nFormat = c.nFormat;
  const uint32_t uColor = c.uColor;
  const float u = c.u, v = c.v;
  if (!p || p + nStride > c.pEnd)
    return GrVertexGrow(x, y, z);
  c.pWrite = p + nStride;
  ++c.nCount;
  __builtin_memcpy(p, &x, 4);
  __builtin_memcpy(p + 1, &y, 4);
  __builtin_memcpy(p + 2, &z, 4);
  p += 3;
  if (nFormat & 1)
    *p++ = uColor;
  if (nFormat & 2)
  {
    __builtin_memcpy(p, &u, 4);
    __builtin_memcpy(p + 1, &v, 4);
  }
}

} // namespace Vistra
