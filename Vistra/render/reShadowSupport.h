// Small helpers of the shadow maps: the format probe used when their
// targets are chosen, the part of the sun shadow map a slice of the view
// covers, binding an entry's texture for the shaders, and letting the
// targets go. They keep no state; the shadow-map record is the caller's.
#pragma once

#include <cstdint>

#include "Vistra/device/vdTypes.h"
#include "Vistra/render/reRenderTarget.h"

namespace Vistra {

class RenderDevice;
struct StandardParams;

// One shadow map of a shadow-map record: 0 the sun's, 1 the point lights'.
struct ShadowMapEntry
{
  RenderTargetDesc desc; // desc.uWidth is what shaders get as the map's size
  bool bInUse = false;
  int32_t nTarget = -1;  // -1 none
  int32_t nTarget2 = -1; // -1 none; owned elsewhere
};

struct ShadowMapTargets
{
  int32_t nMode = 0; // 1: depth written to a float colour texture; else a depth texture is sampled
  ShadowMapEntry entries[2];
};

// The "whitebuffer" target the shadow maps make; -1 none.
int32_t& ShadowWhiteBufferIndex();

// True only when the device answers D3D_OK for a texture of the format and usage.
bool IsTextureFormatSupported(vd3d::D3DFORMAT format, vd3d::DWORD uUsage);

// The texel rectangle (left, top, right, bottom) of the sun shadow map,
// "vistra.ShadowmapSize" a side, that a box (x0, y0, z0, x1, y1, z1) of the
// camera's clip space covers, with 3 texels to spare. Brings matrices 5 and
// 11 of the block up to date.
void ComputeShadowScissorRect(const float box[6], StandardParams& params, int32_t rect[4]);

// The texture shaders sample for entry i (colour in mode 1 or with
// "vistra.Esm", else depth; null without a target) and the entry's width.
void BindShadowMapTexture(const ShadowMapTargets& shadows, int nEntry, StandardParams& params, RenderDevice& device);

// Deletes the white buffer and both entries' targets; safe to repeat.
void ReleaseShadowTargets(ShadowMapTargets& shadows, RenderDevice& device);

} // namespace Vistra
