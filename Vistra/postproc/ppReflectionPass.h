// The render-side device work of water's extra images: the blurred quarter
// copy of the reflection and the scaled copy of the view for the refraction.
// Render thread only; the effect comes from the post-processing effects.
#pragma once

#include <cstdint>

#include "Vistra/device/vdDevice.h"

namespace Vistra {

class EffectShaders;
class RenderDevice;

class ReflectionBlur
{
public:
  ReflectionBlur(RenderDevice& device, EffectShaders& shaders) : m_Device(device), m_Shaders(shaders) {}
  ~ReflectionBlur();
  ReflectionBlur(const ReflectionBlur&) = delete;
  ReflectionBlur& operator=(const ReflectionBlur&) = delete;

  // Reduces nSource's colour into nSmall (4 x 4 texels each), then blurs
  // nSmall in place through nTemp. False when the effect "PostProcCommon"
  // or a target is missing; the small target is then left as it was.
  bool Run(int32_t nSource, int32_t nSmall, int32_t nTemp);

private:
  void Pass(const char* pPass, vd3d::IDirect3DBaseTexture9* pInput, int32_t nTarget, int32_t w, int32_t h);

  RenderDevice& m_Device;
  EffectShaders& m_Shaders;
  vd3d::IDirect3DVertexDeclaration9* m_pDecl = nullptr;
  vd3d::ID3DXEffect* m_pEffect = nullptr; // the shaders' own, valid while they live
};

// Copies the view rectangle of the bound colour target into the whole of
// nRefraction, scaled; false when there is no refraction target.
bool CopyRefraction(RenderDevice& device, int32_t nRefraction, const vd3d::RECT& view);

} // namespace Vistra
