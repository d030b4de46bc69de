// A drawn model for a game object whose entity state has render data: the
// level's mesh bound to a model render object whose nine animation channels
// play the game object's channel records, placed by its world matrix.
// The scene's stand-in object wraps one; it is built and updated on the
// frame-building thread and drawn on the render thread.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "Corvel/core/crPoint.h"
#include "Corvel/core/crVector.h"
#include "Pelgin/ge/geAnimState.h"
#include "Vistra/granny/grnRenderObj.h"

namespace Pelgin {
class Entity;
}

namespace Vistra {

// The game object's channel records: 0 the base channel, 1 to 8 the extra
// ones; a record whose state is -1 plays nothing.
using AnimChannels = std::array<Pelgin::AnimState, 9>;

// Equal in everything the model plays by (the reserved word is the model's
// own scratch).
bool SameAnimRecord(const Pelgin::AnimState& a, const Pelgin::AnimState& b);
bool SameAnimChannels(const AnimChannels& a, const AnimChannels& b);

// Models are made facing their +y, and an object heads along its +x: this
// turn takes a model's frame onto its object's (the model's +x to the
// object's -y, its +y to the object's +x). Entity descriptions (surfaces,
// boxes, spots) are in the object's frame.
const Corvel::Mat4F& ModelToObjectTurn();

class GrannyStandIn
{
public:
  // Null when the state has no model mesh at the level. The ops take the
  // records of the level's first material set by sub-mesh material index;
  // pMaterials (may be null) stand in when the set names no records.
  static std::unique_ptr<GrannyStandIn> Create(Pelgin::Entity* pEntity, int32_t nState, int32_t nNow,
                                               const MaterialList* pMaterials, int32_t nLevel = 0);
  // Hands the model the channels whose records changed since the last call
  // (all that play with bForce): a new state or start cross-fades over the
  // default cross-fade time. nSpeed is the object's speed modifier, percent.
  // The first channels from the game object replace the stand-in's own at
  // once: a model made late does not fade in from its state's start.
  void ApplyChannels(const AnimChannels& channels, int32_t nSpeed, int32_t nNow, bool bForce = false);
  // Turns the records' bones (by name, letter case ignored) as they ask; a
  // bone no record names any more blends back to its animation.
  void ApplyLookAts(const LookAtRecords& records, int32_t nNow);
  // Places the model by its game object's world matrix (metres, scale and
  // mirroring included), turned by ModelToObjectTurn, and poses it at nNow ms.
  void Update(const Corvel::Mat4F& world, int32_t nNow);
  GrannyRenderObj& Object() { return *m_pObj; }
  IMesh* GetMesh() const { return m_Mesh.Get(); }
  // The material list the ops were given (may be null).
  const MaterialList* GetMaterials() const { return m_pMaterials; }
  // True when a channel plays an animation: the pose changes with the clock alone.
  bool IsAnimated() const;
  ~GrannyStandIn();

private:
  GrannyStandIn() = default;
  IRenderAnim* AnimOf(int32_t nState) const;
  int32_t BoneOf(Corvel::StrID name) const;

  Corvel::RCPtr<GrannyRenderObj> m_pObj;
  Corvel::RCPtr<IMesh> m_Mesh;
  Pelgin::Entity* m_pEntity = nullptr;
  const MaterialList* m_pMaterials = nullptr;
  // What each channel was last given (the model keeps its own copy), and
  // the animations playing; the base channel's moves the root.
  AnimChannels m_Applied;
  std::array<Corvel::RCPtr<IRenderAnim>, 9> m_Anims;
  int32_t m_nSpeed = 100;
  bool m_bOwnChannels = false; // the channels played are the stand-in's, not yet the object's
  // The bones turned and the serial of the record that turns each.
  struct TurnedBone
  {
    int32_t nBone;
    uint32_t uSerial;
  };
  std::vector<TurnedBone> m_Turned;
  ObjectTransform m_Transform;
};

} // namespace Vistra
