// Per-draw effect parameters of object materials that the material setup
// leaves out: water objects (bump frame, reflection and refraction, fog
// colour, viewport mapping), volumes (scene depth, inverse box size, alpha
// reference) and terrain-blended objects (bump frame, terrain normals). The
// material kind sits in bits 7-11 of an op's second state word. Render thread.
#pragma once

#include <cstdint>

#include "Corvel/core/crGeometry.h"
#include "Corvel/core/crVector.h"
#include "Vistra/shader/reShader.h"

namespace Vistra {

namespace vd3d {
class IDirect3DBaseTexture9;
}

// The handles of one effect, looked up when attached (null when absent).
class ObjShaderData final : public IShaderData
{
public:
  void Apply(Shader& shader) override;
  bool IsOwnedByShader() const override { return true; }

  Shader::Handle hWaterBump = nullptr, hDepthMap = nullptr, hDimentions = nullptr, hWaterRefl = nullptr,
                 hWaterRefr = nullptr, hAnimAlphaRef = nullptr, hWaterFogColorC = nullptr, hViewport = nullptr,
                 hTerrainNormalMap = nullptr, hTerrainSize = nullptr;
};

// What the frame being drawn offers; null textures are skipped.
struct ObjShaderFrame
{
  float fViewRect[4] = {0, 0, 1, 1}; // x0, y0, x1, y1 in pixels
  Corvel::Vec4F waterFog{0, 0, 0, 0};
  vd3d::IDirect3DBaseTexture9* pWaterBump = nullptr; // the bump frame for the time
  vd3d::IDirect3DBaseTexture9* pReflection = nullptr;
  vd3d::IDirect3DBaseTexture9* pRefraction = nullptr;
  vd3d::IDirect3DBaseTexture9* pSceneDepth = nullptr;
  vd3d::IDirect3DBaseTexture9* pTerrainNormals = nullptr;
};

// What the op's owning object offers.
struct ObjShaderOwner
{
  bool bHasBox = false; // an inner object with a local box
  Corvel::Vec3F boxMin{0, 0, 0}, boxMax{0, 0, 0};
  int32_t nAlphaRef = -1; // 0..255; negative leaves the effect's value
};

// The viewport mapping of a pixel rectangle.
Corvel::Vec4F ObjViewportParam(const float (&rect)[4]);
// The inverse box size, the first component negated.
Corvel::Vec4F ObjDimentionsParam(const Corvel::Vec3F& min, const Corvel::Vec3F& max);
// The shader's block, made and attached on first use.
ObjShaderData& GetObjShaderData(Shader& shader);
// Sets the parameters the material kind of the word asks for.
void SetupObjectShader(uint32_t uWord1, Shader& shader, const ObjShaderOwner* pOwner, const ObjShaderFrame& frame);

// The render queue's per-object upload (scObjShaderUpload.cpp): the op's
// state word and its object's record through SetupObjectShader, with the
// frame last set. The scene installs it with SetObjectLightingUpload.
// Render thread.
void SetObjShaderFrame(const ObjShaderFrame& frame);
void UploadObjShaderParams(Shader* pShader, uint32_t uStateWord, ObjectRecord* pRecord);

} // namespace Vistra
