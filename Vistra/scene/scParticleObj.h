// The scene's render object of a particle-system game object (render kind
// 2): places a particle render object at the game object's visual
// transform and records it for the view's particle submission. Made on the
// render thread when the manager knows the object's system.
#pragma once

#include <memory>

#include "Corvel/core/crStrID.h"
#include "Vistra/queue/rqRenderObj.h"
#include "Vistra/scene/scSceneObject.h"

namespace Vistra {

class ParRenderObj;

class ParticleSceneObj final : public SceneRenderObj
{
public:
  // Null when the object names no loaded system.
  static ParticleSceneObj* Create(const SceneObject& o);
  ~ParticleSceneObj() override;

  bool QueueOps(SceneView& view, uint32_t uOpFlags, float fOpacity, int32_t nViewIndex) override;
  ParRenderObj& Object() { return *m_pObj; }

private:
  ParticleSceneObj(const SceneObject& o, ParRenderObj* pObj);
  void Place(const SceneObject& o);

  const SceneObject* m_pSource;
  ParRenderObj* m_pObj; // one reference
  ObjectTransform m_Transform;
};

// The system a carrier object names: the part after its last "/"; empty for other objects.
Corvel::StrID ParticleSystemOf(const SceneObject& o);

} // namespace Vistra
