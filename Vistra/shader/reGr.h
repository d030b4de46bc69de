// Immediate drawing for render-thread code that owns no buffer or effect:
// begin a primitive of a kind and vertex format, append vertices that take
// the current colour and texture coordinate, flush. A flush is one
// user-pointer draw through a variant of "shaders/vistra/gr.fx" picked by
// defines (or through the caller's own begun effect with flags bit 0).
// Kinds: 1 line list, 2 line strip, 3 triangle list, 4 triangle strip,
// 5 triangle fan, 6 point list. Format bits: 1 colour, 2 texture coordinate.
// Flags: 1 caller's effect, 2 post-projection positions, 4 never wireframe.
// All state is process-wide and belongs to the render thread.
#pragma once

#include <cstdint>

#include "Vistra/device/vdDevice.h"

namespace Vistra {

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
void GrColor(uint32_t uArgb);
void GrTexCoord(float u, float v);
void GrVertex(float x, float y, float z);
// A pixel position on the current target.
void GrVertex2D(float x, float y);
int32_t GrGetVertexCount();
void GrFlush();

// For tests and statistics: the vertex array's capacity in 32-bit words and its words.
uint32_t GrGetCapacityWords();
const uint32_t* GrGetVertexWords();
// The define text of the variant the last begin selected ("" when none).
const char* GrGetSelectedDefines();

} // namespace Vistra
