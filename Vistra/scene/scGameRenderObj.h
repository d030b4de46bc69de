// The drawn model of a game object whose entity state has render data: a
// model stand-in (mesh, animation on channel 0, materials) wrapped as the
// scene's render object. Made on the frame-building thread under the game
// lock. It keeps one stand-in per frame record: the builder poses and queues
// the record it fills while the render thread draws the other record's ops,
// world matrix and bones.
#pragma once

#include <climits>
#include <cstdint>
#include <memory>

#include "Corvel/core/crPoint.h"
#include "Corvel/core/crRefCounted.h"
#include "Vistra/granny/grnStandIn.h"
#include "Vistra/shader/reMaterialRecord.h"
#include "Vistra/scene/scSceneObject.h"

namespace Pelgin {
class Entity;
}

namespace Vistra {

class Shader;

class GameRenderObj final : public SceneRenderObj
{
public:
  // Null when the state has no model mesh. The shaders (may be null) replace
  // whatever the materials would choose: skinned ops take pSkinned.
  static GameRenderObj* Create(Pelgin::Entity* pEntity, int32_t nState, int32_t nNow, const MaterialList* pMaterials,
                               Shader* pSkinned, Shader* pPlain);

  // Places the model (world units, arc-minutes) and poses it at nNow ms in
  // both records; only before the object is handed to the culler.
  void Update(const Corvel::Point& pos, int32_t nAngle, int32_t nNow);
  // True when the object was made for this entity state.
  bool IsFor(const Pelgin::Entity* pEntity, int32_t nState) const
  {
    return pEntity == m_pEntity && nState == m_nState;
  }

  // Follows the owner's copied placement for the culler (sphere, distance).
  void PrepareFrame(const Corvel::Vec3F& cameraPos) override;
  // Poses the view's record from the owner (once per clock tick) and queues its ops.
  bool QueueOps(SceneView& view, uint32_t uOpFlags, float fOpacity, int32_t nViewIndex) override;
  bool GetOrientedBox(Corvel::Vec3F& c, Corvel::Vec3F (&axes)[3]) const override;

  // The drawn object of a frame record (0 or 1).
  GrannyRenderObj& Object(int32_t nSlot = 0) { return m_pStandIn[nSlot ? 1 : 0]->Object(); }
  // The owner's clock the record was last posed at (INT32_MIN: not since the placement).
  int32_t GetPosedTime(int32_t nSlot) const { return m_nPosedTime[nSlot ? 1 : 0]; }

private:
  GameRenderObj() = default;
  void Place(const Corvel::Point& pos);

  std::unique_ptr<GrannyStandIn> m_pStandIn[2];
  const Pelgin::Entity* m_pEntity = nullptr;
  int32_t m_nState = -1;
  int32_t m_nPosedTime[2] = {INT32_MIN, INT32_MIN};
};

// The shaders and material every game model is drawn with until material
// sets choose their own; the scene keeps one.
class GameModelKit
{
public:
  // False without a shader cache or the model effect.
  bool Start();
  bool IsReady() const { return m_bReady; }
  // The owner's model; null when it has none (the caller keeps a box).
  GameRenderObj* Make(const SceneObject& o);

private:
  Corvel::RCPtr<Shader> m_Skinned, m_Plain;
  MaterialRecord m_Material;
  MaterialList m_List;
  bool m_bReady = false, m_bTried = false;
};

} // namespace Vistra
