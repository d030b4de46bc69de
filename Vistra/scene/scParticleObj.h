// The scene's render object of a particle-system game object (render kind
// 2): places a particle render object at the game object's visual
// transform and records it for the view's particle submission. Made on the
// render thread when the manager knows the object's system.
#pragma once

#include <atomic>
#include <memory>

#include "Corvel/core/crStrID.h"
#include "Pelgin/ge/geGameObject.h"
#include "Vistra/particles/parBehavior.h"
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
  // The carrier's values the system's dynamic parameters read; under the game lock.
  void RefreshValues(const Pelgin::GameObject& object) { m_Values.Refresh(object); }
  ParRenderObj& Object() { return *m_pObj; }

private:
  // The carrier's packed words, copied while the game lock is held and read
  // by the "Particles" thread.
  class Values final : public Particles::IParamSource
  {
  public:
    void Refresh(const Pelgin::GameObject& object);
    int32_t GetDynamicValue(int32_t nIndex) const override;
    bool IsWaitingForDestruction() const override { return m_bDone.load(std::memory_order_relaxed); }

  private:
    std::atomic<int32_t> m_Words[Pelgin::kPackedWords] = {};
    std::atomic<bool> m_bDone{false};
  };

  ParticleSceneObj(const SceneObject& o, ParRenderObj* pObj);
  void Place(const SceneObject& o);

  const SceneObject* m_pSource;
  ParRenderObj* m_pObj; // one reference
  ObjectTransform m_Transform;
  Values m_Values;
  uint32_t m_uHandle = 0; // the carrier's, as the index knows it
};

// The system a carrier object names: the part after its last "/"; empty for other objects.
Corvel::StrID ParticleSystemOf(const SceneObject& o);

} // namespace Vistra
