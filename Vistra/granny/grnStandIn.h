// A drawn model for a game object whose entity state has render data: the
// first level's mesh bound to a model render object, channel 0 playing the
// state's animation, placed from the object's visual position and angle.
// The scene's stand-in object wraps one; it is built and updated on the
// frame-building thread and drawn on the render thread.
#pragma once

#include <cstdint>
#include <memory>

#include "Corvel/core/crPoint.h"
#include "Corvel/core/crVector.h"
#include "Pelgin/ge/geAnimState.h"
#include "Vistra/granny/grnRenderObj.h"

namespace Pelgin {
class Entity;
}

namespace Vistra {

class GrannyStandIn
{
public:
  // Null when the state has no model mesh at the level. pMaterials (may be
  // null) are handed to the ops by sub-mesh material index.
  static std::unique_ptr<GrannyStandIn> Create(Pelgin::Entity* pEntity, int32_t nState, int32_t nNow,
                                               const MaterialList* pMaterials, int32_t nLevel = 0);
  // Places the model by its game object's world matrix (metres, scale and
  // mirroring included) and poses it at nNow ms. Models face their +y: the
  // object's +x (its heading) takes the model's +y.
  void Update(const Corvel::Mat4F& world, int32_t nNow);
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
