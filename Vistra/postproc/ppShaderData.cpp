// Filling the post-processing parameter block before a stage's draw.
#include "Vistra/postproc/ppShaderData.h"

#include <algorithm>

namespace Vistra {

using namespace vd3d;

namespace {

// The fifth and sixth size names lack the s of the first four; effects
// written against them rely on that.
const char* const kTexNames[6] = {"tex0", "tex1", "tex2", "tex3", "tex4", "tex5"};
const char* const kTexParamNames[6] = {"TexParams0", "TexParams1", "TexParams2", "TexParams3", "TexParam4", "TexParam5"};

// Offers one vector to the sink. A null handle is skipped, so Upload can pass each value without
// asking which parameters the effect declares.
void SetIf(IPostParamSink& sink, D3DXHANDLE h, float x, float y, float z, float w)
{
  if (!h)
    return;
  const float v[4] = {x, y, z, w};
  sink.SetVector(h, v);
}

} // namespace

// The lambda holds the shader by reference, which is enough because Bind finishes with it before
// returning.
void PostShaderData::Apply(Shader& shader)
{
  Bind([&shader](const char* pName) { return shader.GetParameterHandle(pName); });
}

// Each handle is overwritten, also with null, so binding again to another effect leaves no handle
// of the former one behind.
void PostShaderData::Bind(const LookUp& lookUp)
{
  m_hData = lookUp("data");
  for (int j = 0; j < 6; ++j) {
    m_hTex[j] = lookUp(kTexNames[j]);
    m_hTexParams[j] = lookUp(kTexParamNames[j]);
  }
  m_hNoise = lookUp("noise_norm");
  m_hSunBeams = lookUp("SunBeamsParams");
  m_hDofNear = lookUp("DOFNear");
  m_hDofFar = lookUp("DOFFar");
  m_hHfao = lookUp("HfaoParams");
  m_hFxaa = lookUp("FxaaParams");
  m_hDecolorize = lookUp("PostProcDecolorize");
}

// Each pair is a line over distance: factor = x * distance + y, which is 0 at the focus distance
// and 1 at the blur distance. With a near defocus of 100 and a near focus of 300 the distances are
// 1 and 3, so near begins with -0.5 and 1.5.
void PostShaderData::DepthOfField(const PostStageValues& v, float near[4], float far[4])
{
  float nearBlur = std::max(v.nNearDefocusDistance * 0.01f, 0.0f);
  float nearFocus = v.nNearFocusDistance * 0.01f;
  // The two distances must differ, as their difference is the divisor below. A pair that is equal
  // or in the wrong order becomes a ramp 0.01 long.
  if (nearFocus <= nearBlur)
    nearFocus = nearBlur + 0.01f;
  float farBlur = v.nFarDefocusDistance * 0.01f;
  float farFocus = v.nFarFocusDistance * 0.01f;
  if (farFocus >= farBlur)
    farFocus = farBlur - 0.01f;
  float a = 1.0f / (nearBlur - nearFocus), b = 1.0f / (farBlur - farFocus);
  near[0] = a, near[1] = -a * nearFocus, near[2] = v.nNearDefocusStrength * 0.01f, near[3] = 0;
  far[0] = b, far[1] = -b * farFocus, far[2] = v.nFarDefocusStrength * 0.01f, far[3] = 0;
}

void PostShaderData::SunBeams(const PostStageValues& v, float out[4])
{
  if (v.sunViewDir[2] > 0.2f) { // the sun is behind the viewer
    out[0] = -20, out[1] = 0, out[2] = 0, out[3] = 1;
    return;
  }
  // A point 2000 units against the direction is projected as a row vector; the divide by p[3]
  // follows below.
  float p[4] = {};
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r)
      p[c] += -2000.0f * v.sunViewDir[r] * v.projection[r * 4 + c];
  // Clip space (-1 to 1, y up) becomes texture space (0 to 1, y down): a projected point at 0.5,
  // 0.5 gives 0.75, 0.25.
  out[0] = 0.5f * (p[0] / p[3] + 1.0f);
  out[1] = 0.5f * (1.0f - p[1] / p[3]);
  out[2] = p[2];
  out[3] = v.fSunBeamStrength;
}

void PostShaderData::Upload(IPostParamSink& sink, const PostStageValues& v) const
{
  float w = float(v.nWidth), h = float(v.nHeight);
  // The time wraps every ten seconds, so 12345 ms uploads as 2.345.
  SetIf(sink, m_hData, w, h, float(v.uGameTime % 10000) * 0.001f, 0);
  // The near handle decides for the pair: an effect with DOFFar alone gets neither vector.
  if (m_hDofNear) {
    float near[4], far[4];
    DepthOfField(v, near, far);
    sink.SetVector(m_hDofNear, near);
    if (m_hDofFar)
      sink.SetVector(m_hDofFar, far);
  }
  for (int j = 0; j < 6; ++j) {
    const PostStageValues::Input& in = v.inputs[j];
    if (!in.bUsed)
      continue;
    if (m_hTex[j])
      sink.SetTexture(m_hTex[j], in.pTexture);
    // An input without a texture has no size: it gets 0 rather than infinity.
    SetIf(sink, m_hTexParams[j], in.nWidth > 0 ? 1.0f / float(in.nWidth) : 0.0f,
          in.nHeight > 0 ? 1.0f / float(in.nHeight) : 0.0f, 0, 0);
  }
  if (m_hNoise && v.bHasNoise)
    sink.SetTexture(m_hNoise, v.pNoise);
  if (m_hSunBeams) {
    float s[4];
    SunBeams(v, s);
    sink.SetVector(m_hSunBeams, s);
  }
  SetIf(sink, m_hHfao, v.hfao[0], v.hfao[1], v.hfao[2], v.hfao[3]);
  // The default sharpness of 400 becomes 0.4; at a width of 1000 the x parts are 0.002 and 0.0004.
  float f = v.nFxaaSharpness * 0.001f;
  SetIf(sink, m_hFxaa, 2.0f / w, 2.0f / h, f / w, f / h);
  if (m_hDecolorize)
    sink.SetFloat(m_hDecolorize, v.nDecolorize * 0.001f);
}

// Goes over all the slots, not just those of the last stage: Upload passes over unused inputs, so
// an older texture can still be set there. The effect holds a reference to a texture it was given.
void PostShaderData::ClearTextures(IPostParamSink& sink) const
{
  for (D3DXHANDLE h : m_hTex)
    if (h)
      sink.SetTexture(h, nullptr);
  if (m_hNoise)
    sink.SetTexture(m_hNoise, nullptr);
}

void EffectParamSink::SetVector(D3DXHANDLE h, const float v[4])
{
  const D3DXVECTOR4 vec{v[0], v[1], v[2], v[3]};
  m_Effect.SetVector(h, &vec);
}

void EffectParamSink::SetFloat(D3DXHANDLE h, float f) { m_Effect.SetFloat(h, f); }

void EffectParamSink::SetTexture(D3DXHANDLE h, IDirect3DBaseTexture9* pTexture) { m_Effect.SetTexture(h, pTexture); }

} // namespace Vistra
