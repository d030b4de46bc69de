// Render objects: the renderer's side of a drawable object, holding its
// render ops (an array of one op type, addressed by stride) and its world
// bounds. Objects of game objects keep their transform in a block of the
// "ObjectTransform" pool. Render side only, apart from the pool (locked).
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "Corvel/core/crRefCounted.h"
#include "Pelgin/ge/geGameObject.h"

namespace Corvel {
class FixedSizeAllocator;
class StrID;
}
namespace Pelgin {
struct AnimState;
}

namespace Vistra {

class IRenderOp;
class IRenderQueue;
class IMesh;
class IRenderAnim;
struct MaterialRecord;
struct ObjectRecord;
struct BoneController;

// Object-to-world transform kept as three axis rows and an offset:
// world = (p.x X + p.y Y + p.z Z) * scale + T, and the same as a cached
// row-vector matrix (UpdateMatrix). A block never placed has NaN as x.
struct ObjectTransform
{
  float X[3] = {1, 0, 0}, Y[3] = {0, 1, 0}, Z[3] = {0, 0, 1};
  float T[3] = {NAN, 0, 0};
  float fScale = 1.0f;
  float World[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

  // Rebuilds World from the rows, position and scale.
  void UpdateMatrix();
};

// The materials a render object hands its ops, by sub-mesh material index.
using MaterialList = std::vector<const MaterialRecord*>;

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
  virtual uint32_t SetLightingRecord(ObjectRecord* pRecord);
  virtual ObjectTransform* SetTransform(ObjectTransform* pTransform) { return m_pTransform = pTransform; }

  // The scene's names of the renderer's operations, in their fixed order
  // after the engine's ten. Defaults do nothing or answer "none"; the
  // answers of the three above are reached under their scene names too.
  // Holders let go through GameObject::ReleaseRenderObj; Destroy puts the
  // object on the render side's release list, which frees it.
  void Destroy() override;
  int32_t GetLastFrame() override { return int32_t(m_uFrameStamp); }
  virtual void SetMesh(Corvel::RCPtr<IMesh>* /*pMesh*/) {}
  virtual void Reserved11(uint32_t, uint32_t, uint32_t, uint32_t) {}
  // Plays an animation on channel 0..8; nFade ms of cross-fade.
  virtual void SetAnim(int32_t /*nChannel*/, Pelgin::AnimState* /*pRecord*/, IRenderAnim* /*pAnim*/, uint32_t /*uNow*/,
                       int32_t /*nFade*/, uint32_t /*uStateChange*/)
  {
  }
  virtual int32_t GetBaseAnimState() { return -1; }
  virtual void SetTime(uint32_t /*uTime*/) {}
  virtual void SetAnimSpeed(int32_t /*nPercent*/) {}
  virtual void SetMaterial(const MaterialList* /*pList*/) {}
  // Adds the ops to the queue; false when none went in.
  virtual bool Render(IRenderQueue* /*pQueue*/, uint32_t /*uFlags*/, float /*fOpacity*/, uint32_t /*uView*/)
  {
    return false;
  }
  virtual void Update(uint32_t /*uFlags*/) { FrameUpdate(); }
  virtual void UpdateAnimation() {}
  virtual void ReleaseBoneController(int32_t /*nBone*/) {}
  virtual void ApplyBoneController(const BoneController* /*pDesc*/) {}
  virtual uint32_t GetAnimValue() { return 0; }
  virtual bool IsNoShadowCast() { return false; }
  virtual bool CastsShadow() { return false; }
  // {centre, radius} and {min, max} in the object's frame, metres; null without geometry.
  virtual const float* GetLocalBSphere() { return GetLocalBounds(); }
  virtual const float* GetLocalBBox() { return nullptr; }
  virtual void ResetAnimation(int32_t /*nBone*/) {}
  virtual int32_t GetAttachBone() { return -1; }
  virtual int32_t GetBoneIndex(const Corvel::StrID* /*pName*/) { return -1; }
  // Column j of the bone's matrix as row j (12 floats).
  virtual void GetBoneMatrix(int32_t /*nBone*/, float* /*pOut*/) {}
  // The per-object record every op hands its parameter set-up; the caller keeps it alive.
  void SetOwner(ObjectRecord* pRecord) { SetLightingRecord(pRecord); }
  virtual bool HasAlphaParts() { return false; }
  virtual uint8_t* GetSelectionSlot() { return nullptr; }

  float GetCameraDistance() const { return m_fCameraDistance; }
  void SetCameraDistance(float fMetres) { m_fCameraDistance = fMetres; }
  ObjectTransform* GetTransform() const { return m_pTransform; }
  uint32_t GetRenderFlags() const { return m_uFlags; }
  void SetFrameStamp(uint32_t uFrame) { m_uFrameStamp = uFrame; }
  uint32_t m_uGameFlags = 0;       // the game object's flags, refreshed before each update
  uint32_t m_uLastUpdateFrame = 0;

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
  float m_fCameraDistance = 0.0f; // m, horizontal
  uint32_t m_uFrameStamp = 0;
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

// The render side's release list: objects whose holders let go, freed when
// the render thread flushes it (the list's reference is the last one).
void PushRenderObjRelease(IRenderObj* pObj);
// Drops the references of everything pushed so far; answers how many.
// The scene's frame start flushes it on the render thread.
uint32_t FlushRenderObjReleases();

} // namespace Vistra
