// The parameter block every post-processing shader carries: the handles of
// the effect parameters a stage feeds, looked up once per effect, and the
// values uploaded before each stage's draw. Render thread only.
#pragma once

#include <cstdint>
#include <functional>

#include "Vistra/device/vdEffect.h"
#include "Vistra/shader/reShader.h"

namespace Vistra {

// Where the uploads go (the shader's effect in the engine, a recorder in tests).
class IPostParamSink
{
public:
  virtual ~IPostParamSink() = default;
  virtual void SetVector(vd3d::D3DXHANDLE h, const float v[4]) = 0;
  virtual void SetFloat(vd3d::D3DXHANDLE h, float f) = 0;
  virtual void SetTexture(vd3d::D3DXHANDLE h, vd3d::IDirect3DBaseTexture9* pTexture) = 0;
};

// Everything one stage's upload reads, gathered by the caller.
struct PostStageValues
{
  int32_t nWidth = 0, nHeight = 0; // output target
  uint32_t uGameTime = 0;          // ms
  // Scene parameters of the view (integer values, in hundredths).
  int32_t nNearDefocusDistance = 0, nNearFocusDistance = 0, nFarDefocusDistance = 0, nFarFocusDistance = 0;
  int32_t nNearDefocusStrength = 0, nFarDefocusStrength = 0;
  struct Input
  {
    bool bUsed = false; // the stage names a register here
    vd3d::IDirect3DBaseTexture9* pTexture = nullptr;
    int32_t nWidth = 0, nHeight = 0;
  } inputs[6];
  vd3d::IDirect3DBaseTexture9* pNoise = nullptr;
  bool bHasNoise = false;
  float sunViewDir[4] = {0, 0, 1, 0}; // sun direction in view space
  float projection[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; // rows, row vectors
  float fSunBeamStrength = 0;
  float hfao[4] = {0, 0, 0, 0};
  int32_t nFxaaSharpness = 400; // thousandths
  int32_t nDecolorize = 0;      // thousandths
};

class PostShaderData final : public IShaderData
{
public:
  using LookUp = std::function<vd3d::D3DXHANDLE(const char* pName)>;

  void Apply(Shader& shader) override;
  bool IsOwnedByShader() const override { return true; }
  // Looks every handle up by name; a missing parameter gives a null handle.
  void Bind(const LookUp& lookUp);
  void Upload(IPostParamSink& sink, const PostStageValues& v) const;
  // Lets go of every texture the uploads bound (before a device reset).
  void ClearTextures(IPostParamSink& sink) const;

  // The depth-of-field pair and the sun-beam vector as uploaded.
  static void DepthOfField(const PostStageValues& v, float near[4], float far[4]);
  static void SunBeams(const PostStageValues& v, float out[4]);

private:
  vd3d::D3DXHANDLE m_hData = nullptr;
  vd3d::D3DXHANDLE m_hTex[6] = {};
  vd3d::D3DXHANDLE m_hTexParams[6] = {};
  vd3d::D3DXHANDLE m_hNoise = nullptr, m_hSunBeams = nullptr, m_hDofNear = nullptr, m_hDofFar = nullptr;
  vd3d::D3DXHANDLE m_hHfao = nullptr, m_hFxaa = nullptr, m_hDecolorize = nullptr;
};

// The sink over an effect.
class EffectParamSink final : public IPostParamSink
{
public:
  explicit EffectParamSink(vd3d::ID3DXEffect& effect) : m_Effect(effect) {}
  void SetVector(vd3d::D3DXHANDLE h, const float v[4]) override;
  void SetFloat(vd3d::D3DXHANDLE h, float f) override;
  void SetTexture(vd3d::D3DXHANDLE h, vd3d::IDirect3DBaseTexture9* pTexture) override;

private:
  vd3d::ID3DXEffect& m_Effect;
};

} // namespace Vistra
