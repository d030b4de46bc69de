// The standard parameter block: the per-view matrices, scalars and vectors
// every effect may read by name, some derived lazily on read, and the wind
// simulation that fills three of the vectors. A block is written by the
// frame-building side and read by the render thread after the hand-over;
// reads derive values in place, so one thread at a time.
#pragma once

#include <cstdint>

#include "Corvel/core/crVector.h"

namespace Vistra {

namespace vd3d {
class IDirect3DBaseTexture9;
}
class Camera;

enum StdMatrix : int
{
  kMatWorld, kMatView, kMatViewIT, kMatProjection, kMatWorldView, kMatViewProjection, kMatViewProjectionInverse,
  kMatWorldViewProjection, kMatLightView, kMatLightProjection, kMatLightViewProjection, kMatLightViewProjectionPersp,
  kMatLightWorldViewProjectionPersp, kStdMatrixCount
};

enum StdScalar : int
{
  kScNearZ, kScFarZ, kScFogStart, kScFogDensity, kScFogStart2, kScFogEnd2, kScTime, kScShadowmapRange,
  kScSunBeamsStrength, kStdScalarCount
};

enum StdVector : int
{
  kVecSunDirWorld, kVecSunDirCamera, kVecSunBeamsDirWorld, kVecSunBeamsDirCamera, kVecSunColor, kVecSunBackColor,
  kVecSkyColor, kVecSkyColorUnits, kVecSkyFog, kVecSunRealColor, kVecSunRealBackColor, kVecFogColor, kVecFogColor2,
  kVecFogCoef, kVecEyePosWorld, kVecWaterFogColor, kVecWaterReflectionColor, kVecWaterSpecularColor,
  kVecPostProcBlurDesat, kVecPostProcBloom, kVecPostProcBloomScene, kVecPostProcBloomColor, kVecPostProcSSAOParams,
  kVecDiffuseDesat, kVecEyeAt, kVecGrassWind, kVecTreeWind, kVecWaterWind, kVecMatParams, kVecLift, kVecGain,
  kVecGainNoOverbright, kVecGamma, kVecHfaoParams, kVecUnitModifier1, kVecUnitModifier2, kVecRecipWorldSize,
  kStdVectorCount
};

struct StandardParams
{
  Corvel::Mat4F Matrices[kStdMatrixCount];
  uint32_t StaleMatrices = 0xFFFFFFFFu; // bit i: matrix i must be derived before it is read
  float Scalars[kStdScalarCount] = {};
  Corvel::Vec4F Vectors[kStdVectorCount];
  uint8_t StaleVectors[kStdVectorCount] = {}; // 1: derived vector to recompute (1, 3, 13, 14)
  vd3d::IDirect3DBaseTexture9* ShadowMap = nullptr; // not owned
  uint32_t ShadowMapParam = 0;
  uint32_t ShadowMapExtra[2] = {};
  Corvel::Mat4F LightPerspMatrix;
  int32_t LightProjectionKind = 1; // 2 or 3 once the light projection is set
  float CameraState[13] = {};      // the camera's orientation rows, eye and scale
  int32_t RenderSize[2] = {};      // 0: the bound render target's size
  int32_t CullMode = 1;            // D3DCULL of the view, set by frame rendering
  bool bReducedFiltering = false;  // the view draws diffuse maps with cheaper filtering (no-effects mode)

  StandardParams() { Reset(); }
  void Reset();

  const Corvel::Mat4F& GetMatrix(int i);
  void SetMatrix(int i, const Corvel::Mat4F& m);
  float GetFloat(int i) const { return Scalars[i]; }
  void SetFloat(int i, float f);
  const Corvel::Vec4F& GetVector(int i);
  Corvel::Vec3F GetVector3(int i);
  void SetVector(int i, const Corvel::Vec4F& v);
  void SetVector3(int i, const Corvel::Vec3F& v);
  void ClearVector(int i) { SetVector(i, Corvel::Vec4F{}); }
  void SetCamera(const Camera& camera);
  void SetShadowMap(vd3d::IDirect3DBaseTexture9* pTexture, uint32_t uParam);
  void ClearShadowMap();

  static const char* GetMatrixName(int i);
  static const char* GetScalarName(int i);
  static const char* GetVectorName(int i);
};

// Advances the wind to the time (ms) and writes "GrassWind", "TreeWind" and
// "WaterWind" of the block; at most 100 spring steps per call.
void UpdateWind(StandardParams& block, uint32_t uTime);
// The same into the current block; nothing when there is none.
void UpdateWind(uint32_t uTime);
// The block the shaders upload from (render side; set at renderer start-up).
void SetCurrentStandardParams(StandardParams* pBlock);
StandardParams* GetCurrentStandardParams();
// Back to the start state (tests and renderer start-up).
void ResetWind();

} // namespace Vistra
