// Render objects: the renderer's side of a drawable object, holding its
// render ops (an array of one op type, addressed by stride) and its world
// bounds. Objects of game objects keep their transform in a block of the
// "ObjectTransform" pool. Render side only, apart from the pool (locked).
#pragma once

#include <cstdint>

#include "Corvel/core/crRefCounted.h"
#include "Pelgin/ge/geGameObject.h"

namespace Corvel {
class FixedSizeAllocator;
}

namespace Vistra {

class IRenderOp;

// Object-to-world transform kept as three axis rows and an offset:
// world = (p.x X + p.y Y + p.z Z) * scale + T.
struct ObjectTransform
{
  float X[3], Y[3], Z[3];
  float T[3];
  float fScale;
};

// The world sphere of a local sphere {centre, radius} under the transform.
void TransformBounds(const ObjectTransform& t, const float (&local)[4], float (&centre)[3], float& fRadius);

class IRenderObj : public Pelgin::IRenderObj, public Corvel::CRefCounted
{
public:
  using Bounds = float[4]; // centre x, y, z, radius

  IRenderObj();
  ~IRenderObj() override;

  // Per-frame update: the world bounds from the local ones and the transform.
  virtual void FrameUpdate();
  // {centre x, y, z, radius} in the object's frame.
  virtual const Bounds& GetLocalBounds() = 0;
  // Every op's lighting record; answers the op count.
  virtual uint32_t SetLightingRecord(void* pRecord);
  virtual ObjectTransform* SetTransform(ObjectTransform* pTransform) { return m_pTransform = pTransform; }

  // Op i lies uStride * i bytes after the first (an array of one op type).
  void SetOps(IRenderOp* pFirst, uint32_t uCount, uint32_t uStride);
  IRenderOp* GetOp(uint32_t i) const;
  uint32_t GetOpCount() const { return m_uOpCount; }
  void SetLayer(uint32_t uLayer);
  void SetSquaredRadius(float fSquared);

  const float (&GetWorldCentre() const)[3] { return m_fWorldCentre; }
  float GetWorldRadius() const { return m_fWorldRadius; }
  // Render objects alive, for the statistics.
  static uint32_t GetLiveCount();

protected:
  ObjectTransform* m_pTransform = nullptr;
  float m_fWorldCentre[3] = {};
  float m_fWorldRadius = 0.0f;
  uint32_t m_uFlags = 0x40000000;

private:
  IRenderOp* m_pOps = nullptr;
  uint32_t m_uOpCount = 0;
  uint32_t m_uOpStride = 0;
};

// The "ObjectTransform" pool of uCount blocks (start-up: "config.MaxGameRenderObjCount").
void CreateObjectTransformPool(uint32_t uCount);
void DestroyObjectTransformPool();
Corvel::FixedSizeAllocator* GetObjectTransformPool();
// A block from the pool; null when it is full or not made.
ObjectTransform* AllocObjectTransform();
void FreeObjectTransform(ObjectTransform* p);

} // namespace Vistra
