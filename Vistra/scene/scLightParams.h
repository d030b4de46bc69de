// The parameter block shared by the light and shadow-mask effects. Its
// handles are found once, when the block is attached to a shader; setting a
// parameter the effect lacks does nothing.
#pragma once

#include "Corvel/core/crVector.h"
#include "Vistra/shader/reShader.h"

namespace Vistra {

class LightShaderData final : public IShaderData
{
public:
  enum Param
  {
    kLightPos, kLightDir, kLightColor, kDepthLinearization, kDepthMap, kShadowMap, kCloudsMap, kMask,
    kTexCoordTransform, kSpotScale, kWhitebuffer, kSinCosNoiseMap, kShadowParams, kFadeParams, kDepthMaskParams,
    kVolumeResolution, kVolumeLight0, kSpecularStrength = kVolumeLight0 + 6, kMaskRemap, kViewport, kParamCount
  };

  explicit LightShaderData(Shader& shader);
  void Apply(Shader& /*shader*/) override {}
  bool IsOwnedByShader() const override { return true; }

  bool Has(Param p) const { return m_Handles[p] != nullptr; }
  void SetVector(Param p, const Corvel::Vec4F& v);
  void SetMatrix(Param p, const Corvel::Mat4F& m);
  void SetTexture(Param p, vd3d::IDirect3DBaseTexture9* pTexture);
  void SetFloat(Param p, float f);

  static LightShaderData* Of(Shader& shader) { return dynamic_cast<LightShaderData*>(shader.GetShaderData()); }

private:
  Shader& m_Shader;
  Shader::Handle m_Handles[kParamCount] = {};
};

} // namespace Vistra
