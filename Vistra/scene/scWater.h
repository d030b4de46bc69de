// Water as the scene sees it: the level a view looks at, the mirrored
// reflection view built from the main one, and the surface drawn over the
// refraction copy with the blurred reflection. The landscape owns the water
// through IWaterSurface; until the terrain renderer does, WaterQuad stands in
// with one flat quad over the map's lake.
// Threads: VisibleLevel and the view set-up on the build thread, Draw on the
// render thread; WaterQuad's area is guarded for that hand-over.
#pragma once

#include <cstdint>
#include <mutex>

#include "Corvel/core/crVector.h"
#include "Vistra/device/vdDevice.h"

namespace Pelgin {
class Terrain;
}

namespace Vistra {

class EffectShaders;
class ClipVolume;
struct SceneView;

// A flat rectangle of water, metres; empty when no water was found.
struct WaterArea
{
  float fMinX = 0.0f, fMinY = 0.0f, fMaxX = 0.0f, fMaxY = 0.0f;
  float fLevel = 0.0f;
  bool IsEmpty() const { return fMaxX <= fMinX || fMaxY <= fMinY; }
};

// What the render side hands the water of one frame.
struct WaterDraw
{
  Corvel::Mat4F viewProj = Corvel::Mat4Identity();        // the main view's
  Corvel::Mat4F reflectionViewProj = Corvel::Mat4Identity(); // the mirrored view's
  vd3d::IDirect3DBaseTexture9* pReflection = nullptr; // "reflection_small"; null: none drawn
  vd3d::IDirect3DBaseTexture9* pRefraction = nullptr; // "refraction"; null: none copied
  Corvel::Vec4F waterColour{0.10f, 0.22f, 0.30f, 1.0f};  // shows where a copy is missing
};

class IWaterSurface
{
public:
  virtual ~IWaterSurface() = default;
  // The level of the water the volume sees, metres; 0.0 when it sees none.
  virtual float VisibleLevel(const ClipVolume& volume) const = 0;
  // Draws the water of the frame into the bound target; false when nothing was drawn.
  virtual bool Draw(const WaterDraw& draw) = 0;
};

// The bounding rectangle of the map's water (water above the ground),
// sampled on a grid of at most 128 x 128 points, and its highest level.
WaterArea FindWaterArea(const Pelgin::Terrain& terrain, int32_t nMapWidth, int32_t nMapHeight);

// Turns R into the main view M mirrored in the plane z = level + 0.5: the
// camera and its matrices, the cull volume, the clip plane (clip space,
// keeping what lies above the plane) and the projection with the camera's
// two offsets taken back out. R keeps its queue and slot.
void SetupReflectionView(SceneView& R, const SceneView& M, float fLevel, float fClipOffset);
// The world-space reflection in the plane z = fPlaneZ, as a row-vector matrix.
Corvel::Mat4F MirrorMatrix(float fPlaneZ);

// The stand-in's surface: one quad at the area's level drawn with the
// effect "waterquad" of the post-processing effects (none: nothing is drawn).
// Render-side resources are made on the first Draw.
class WaterQuad final : public IWaterSurface
{
public:
  explicit WaterQuad(EffectShaders* pShaders) : m_pShaders(pShaders) {}
  ~WaterQuad() override;
  WaterQuad(const WaterQuad&) = delete;
  WaterQuad& operator=(const WaterQuad&) = delete;

  void SetArea(const WaterArea& area);
  WaterArea GetArea() const;
  float VisibleLevel(const ClipVolume& volume) const override;
  bool Draw(const WaterDraw& draw) override;

private:
  EffectShaders* m_pShaders;
  mutable std::mutex m_Lock; // m_Area: set by the build thread, drawn by the render thread
  WaterArea m_Area;
  vd3d::IDirect3DVertexDeclaration9* m_pDecl = nullptr;
};

} // namespace Vistra
