// Object material parameters: handle lookup per effect and the per-draw setup.
#include "Vistra/scene/scObjShaderData.h"

#include <algorithm>
#include <cmath>

#include "Vistra/device/vdEffect.h"

namespace Vistra {

namespace {

// Gives an object material's effect the inputs its kind needs. SetupObjectShader reads the kind
// from the state word, gets the shader's block of handles, and passes both block and frame data to
// the branch for that kind. Apply looks the handles up by name, and later draws reuse them. A null
// handle means the effect lacks that parameter, and the setters skip it.
enum ObjMaterialKind : uint32_t { kObjWater = 1, kObjVolume = 2, kObjTerrainBlend = 4 };

void SetVec(Shader& shader, Shader::Handle h, const Corvel::Vec4F& v)
{
  if (h)
    shader.GetEffect()->SetVector(h, &v);
}

void SetTex(Shader& shader, Shader::Handle h, vd3d::IDirect3DBaseTexture9* pTexture)
{
  // A missing parameter or texture is left out; the effect draws without it.
  if (h && pTexture)
    shader.SetTextureParam(h, pTexture);
}

void SetupWater(Shader& shader, const ObjShaderData& d, const ObjShaderFrame& frame)
{
  SetTex(shader, d.hWaterBump, frame.pWaterBump);
  SetTex(shader, d.hWaterRefl, frame.pReflection);
  SetTex(shader, d.hWaterRefr, frame.pRefraction);
  const Corvel::Vec4F& f = frame.waterFog;
  // The square root takes the three colour channels from linear to roughly display values, 0.25
  // becoming 0.5. Clamping at 0 first avoids a NaN, and w passes through unchanged.
  SetVec(shader, d.hWaterFogColorC,
         {std::sqrt(std::max(f.x, 0.0f)), std::sqrt(std::max(f.y, 0.0f)), std::sqrt(std::max(f.z, 0.0f)), f.w});
  SetVec(shader, d.hViewport, ObjViewportParam(frame.fViewRect));
}

void SetupVolume(Shader& shader, const ObjShaderData& d, const ObjShaderOwner* pOwner, const ObjShaderFrame& frame)
{
  SetTex(shader, d.hDepthMap, frame.pSceneDepth);
  // An op without an object record still gets the scene depth; box and alpha reference keep what
  // the effect holds.
  if (!pOwner)
    return;
  if (pOwner->bHasBox)
    SetVec(shader, d.hDimentions, ObjDimentionsParam(pOwner->boxMin, pOwner->boxMax));
  if (pOwner->nAlphaRef >= 0 && d.hAnimAlphaRef)
    shader.GetEffect()->SetFloat(d.hAnimAlphaRef, float(pOwner->nAlphaRef) / 255.0f);
}

} // namespace

void ObjShaderData::Apply(Shader& shader)
{
  hWaterBump = shader.GetParameterHandle("WaterBump");
  hDepthMap = shader.GetParameterHandle("DepthMap");
  hDimentions = shader.GetParameterHandle("Dimentions");
  hWaterRefl = shader.GetParameterHandle("WaterRefl");
  hWaterRefr = shader.GetParameterHandle("WaterRefr");
  hAnimAlphaRef = shader.GetParameterHandle("AnimAlphaRef");
  hWaterFogColorC = shader.GetParameterHandle("WaterFogColorC");
  hViewport = shader.GetParameterHandle("Viewport");
  hTerrainNormalMap = shader.GetParameterHandle("TerrainNormalMap");
  hTerrainSize = shader.GetParameterHandle("TerrainSize");
}

Corvel::Vec4F ObjViewportParam(const float (&rect)[4])
{
  // A view one pixel wide or high would divide by zero; it maps to scale 1.
  float w = rect[2] - rect[0] - 1.0f, h = rect[3] - rect[1] - 1.0f;
  // Maps the first pixel to 0 and the last to 1: for x from 100 to 901 the scale is 1/800 and the
  // offset -0.125, so pixel 900 gives 1.
  float sx = w != 0.0f ? 1.0f / w : 1.0f, sy = h != 0.0f ? 1.0f / h : 1.0f;
  return {-rect[0] * sx, -rect[1] * sy, sx, sy};
}

Corvel::Vec4F ObjDimentionsParam(const Corvel::Vec3F& min, const Corvel::Vec3F& max)
{
  // A flat side gives 0 instead of infinity: a box of 2 by 4 by 0 yields -0.5, 0.25, 0.
  auto inv = [](float f) { return f != 0.0f ? 1.0f / f : 0.0f; };
  return {-inv(max.x - min.x), inv(max.y - min.y), inv(max.z - min.z), 0.0f};
}

ObjShaderData& GetObjShaderData(Shader& shader)
{
  // The cast also yields null for a block of another type, which is then replaced by a new one.
  // The new block reports itself as owned by the shader, so nothing here deletes it.
  auto* p = dynamic_cast<ObjShaderData*>(shader.GetShaderData());
  if (!p) {
    p = new ObjShaderData;
    shader.SetShaderData(p);
  }
  return *p;
}

void SetupObjectShader(uint32_t uWord1, Shader& shader, const ObjShaderOwner* pOwner, const ObjShaderFrame& frame)
{
  // The kind is compared as a whole number, not as bits: 0x100 gives 2, a volume, while a value of
  // 3 matches no branch.
  uint32_t uKind = (uWord1 >> 7) & 0x1f;
  if (uKind == 0 || !shader.HasEffect())
    return;
  ObjShaderData& d = GetObjShaderData(shader);
  if (uKind == kObjWater)
    SetupWater(shader, d, frame);
  else if (uKind == kObjVolume)
    SetupVolume(shader, d, pOwner, frame);
  else if (uKind == kObjTerrainBlend) {
    SetTex(shader, d.hWaterBump, frame.pWaterBump);
    SetTex(shader, d.hTerrainNormalMap, frame.pTerrainNormals);
  }
}

} // namespace Vistra
