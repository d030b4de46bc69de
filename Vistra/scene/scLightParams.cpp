// Handles of the light parameter block, looked up by name in a fixed order.
#include "Vistra/scene/scLightParams.h"

#include <cstdio>

#include "Vistra/device/vdEffect.h"

namespace Vistra {

namespace {

// The entries stand in the order of the Param enum, because the constructor pairs name i with
// handle i. The enum names only the first of the six volume lights and jumps past the rest:
// VolumeLight0 is 16, so SpecularStrength is 16 + 6 = 22 and Viewport 24.
const char* const kParamNames[] = {
  "LightPos", "LightDir", "LightColor", "DepthLinearization", "DepthMap", "ShadowMap", "CloudsMap", "Mask",
  "TexCoordTransform", "SpotScale", "Whitebuffer", "SinCosNoiseMap", "ShadowParams", "FadeParams",
  "DepthMaskParams", "VolumeResolution", "VolumeLight0", "VolumeLight1", "VolumeLight2", "VolumeLight3",
  "VolumeLight4", "VolumeLight5", "SpecularStrength", "MaskRemap", "Viewport"};
// This checks the count alone; two swapped names would still compile and send values to the wrong
// parameter.
static_assert(sizeof(kParamNames) / sizeof(kParamNames[0]) == LightShaderData::kParamCount);

} // namespace

LightShaderData::LightShaderData(Shader& shader) : m_Shader(shader)
{
  // Without an effect the handles stay null, and they are not looked up again later, so the
  // setters of this block keep doing nothing.
  if (!shader.HasEffect())
    return;
  for (int i = 0; i < kParamCount; ++i)
    m_Handles[i] = shader.GetParameterHandle(kParamNames[i]);
}

void LightShaderData::SetVector(Param p, const Corvel::Vec4F& v)
{
  if (m_Handles[p] && m_Shader.HasEffect())
    m_Shader.GetEffect()->SetVector(m_Handles[p], &v);
}

void LightShaderData::SetMatrix(Param p, const Corvel::Mat4F& m)
{
  if (m_Handles[p] && m_Shader.HasEffect())
    m_Shader.GetEffect()->SetMatrix(m_Handles[p], &m);
}

void LightShaderData::SetTexture(Param p, vd3d::IDirect3DBaseTexture9* pTexture)
{
  if (m_Handles[p] && m_Shader.HasEffect())
    m_Shader.GetEffect()->SetTexture(m_Handles[p], pTexture);
}

void LightShaderData::SetFloat(Param p, float f)
{
  if (m_Handles[p] && m_Shader.HasEffect())
    m_Shader.GetEffect()->SetFloat(m_Handles[p], f);
}

} // namespace Vistra
