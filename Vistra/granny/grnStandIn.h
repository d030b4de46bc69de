// A drawn model for a game object whose entity state has render data: the
// first level's mesh bound to a model render object, channel 0 playing the
// state's animation, placed from the object's visual position and angle.
// The scene's stand-in object wraps one; it is built and updated on the
// frame-building thread and drawn on the render thread.
#pragma once

#include <cstdint>
#include <memory>

#include "Corvel/core/crPoint.h"
#include "Pelgin/ge/geAnimState.h"
#include "Vistra/granny/grnRenderObj.h"

namespace Pelgin {
class Entity;
}

namespace Vistra {

// LEAD HOOK: the scene's game render object (the box stand-in) calls
// GrannyStandIn::Create when it is made for an object whose entity state has
// render data, Update with the object's visual position and angle each
// frame, and renders Object() into the main view's forward queue; every
// other object stays a box.
class GrannyStandIn
{
public:
  // Null when the state has no model mesh at the level. pMaterials (may be
  // null) are handed to the ops by sub-mesh material index.
  static std::unique_ptr<GrannyStandIn> Create(Pelgin::Entity* pEntity, int32_t nState, int32_t nNow,
                                               const MaterialList* pMaterials, int32_t nLevel = 0);
  // Places the object (world units, arc-minutes about the vertical) and poses it at nNow ms.
  void Update(const Corvel::Point& pos, int32_t nAngle, int32_t nNow);
  GrannyRenderObj& Object() { return *m_pObj; }
  // True when the state plays an animation: its pose changes with the clock alone.
  bool IsAnimated() const { return m_Anim.Get() != nullptr; }
  ~GrannyStandIn();

private:
  GrannyStandIn() = default;

  Corvel::RCPtr<GrannyRenderObj> m_pObj;
  Corvel::RCPtr<IMesh> m_Mesh;
  Corvel::RCPtr<IRenderAnim> m_Anim;
  Pelgin::AnimState m_Record;
  ObjectTransform m_Transform;
};

} // namespace Vistra
