// Water's two extra images: the mirrored reflection with its blurred small
// copy, and the refraction copy of the main image. This file owns their
// targets, the mirrored camera and clip plane, and the rule that lets a
// still camera keep the last reflection for a few frames. Render thread,
// except the mirror maths, which the frame builder uses.
#pragma once

#include <cstdint>

#include "Corvel/core/crVector.h"
#include "Vistra/postproc/ppStages.h"

namespace Vistra {

struct ReflectionSizes
{
  int32_t nWidth = 0, nHeight = 0;           // "reflection", multiples of 4
  int32_t nSmallWidth = 0, nSmallHeight = 0; // "reflection_small" and its temporary
  int32_t nRefrWidth = 0, nRefrHeight = 0;   // "refraction"
};

// Percentages of the main size W x H.
ReflectionSizes ComputeReflectionSizes(int32_t W, int32_t H, int32_t nReflectionPercent, int32_t nRefractionPercent);

struct ReflectionSettings
{
  bool bReflection = true;  // "vistra.WaterReflection"
  bool bRefraction = true;  // "vistra.WaterRefraction"
  bool bDeferred = false;   // "vistra.EnableDeferredReflection": no depth surface
  int32_t nReflectionPercent = 30, nRefractionPercent = 50;
};

// The world frame (scScenePasses_water.cpp) ensures these before each
// drawn world, hands the indices to Engine::SetReflectionTargets, builds the
// mirrored view with MirrorPosition and ReflectionClipPlane when the water
// is in view, and asks ReflectionSkip before drawing it with clip plane 0.
class ReflectionTargets
{
public:
  explicit ReflectionTargets(IPostProcTargets& targets) : m_Targets(targets) {}
  // Makes, re-makes (size or depth kind changed) or deletes the three
  // reflection targets; true when they were made anew.
  bool EnsureReflection(const ReflectionSettings& s);
  bool EnsureRefraction(const ReflectionSettings& s);
  void DeleteAll();

  int32_t Reflection() const { return m_nReflection; }
  int32_t Small() const { return m_nSmall; }
  int32_t Temp() const { return m_nTemp; }
  int32_t Refraction() const { return m_nRefraction; }

private:
  void DeleteReflection();
  int32_t Make(int32_t w, int32_t h, vd3d::D3DFORMAT format, uint32_t uDepthKind, int32_t nLinked, const char* pName);

  IPostProcTargets& m_Targets;
  int32_t m_nReflection = -1, m_nSmall = -1, m_nTemp = -1, m_nRefraction = -1;
  bool m_bDeferredMade = false;
};

// Whether this frame draws the reflection; counts the frames either way.
class ReflectionSkip
{
public:
  // forward: the third row of the reflection camera's orientation.
  bool ShouldDraw(const Corvel::Vec3F& position, const Corvel::Vec3F& forward, uint32_t uNowMs, int32_t nSkipFrames,
                  int32_t nSkipDist);

private:
  Corvel::Vec3F m_LastPos{};
  uint32_t m_uLastMs = 0;
  int32_t m_nFramesSince = 0;
};

// The main camera mirrored in the plane z = h + 0.5: position and the
// orientation's rows (the world z of every axis flips).
Corvel::Vec3F MirrorPosition(const Corvel::Vec3F& position, float fWaterLevel);
Corvel::Mat4F MirrorOrientation(const Corvel::Mat4F& orientation);
// The plane that keeps what lies above the water, in the reflection's clip
// space (view x projection of the reflection view).
Corvel::PlaneF ReflectionClipPlane(float fWaterLevel, float fOffset, const Corvel::Mat4F& viewProjection);

} // namespace Vistra
