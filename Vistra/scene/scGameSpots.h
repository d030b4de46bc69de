// A game object's handle on its drawn model: the world asks it where a spot
// on a bone is as drawn. The scene keeps one per game object with a model,
// registers it as the object's render object and hands it to each model it
// makes for the object (a level or state change makes a new one). The
// builder poses a model's record under the handle's lock and the answers
// read the record posed last, so a script thread never reads bones half
// written. Any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "Corvel/core/crRefCounted.h"
#include "Corvel/core/crVector.h"
#include "Pelgin/ge/geGameObject.h"

namespace Vistra {

class GameRenderObj;

class GameSpots final : public Pelgin::IRenderObj, public Corvel::CRefCounted
{
public:
  // Registers the handle in slot (made when empty) on the object when it
  // holds no render object, or takes the handle it holds into slot; the game
  // lock is held (a script may let go of it). False when the object holds
  // another kind of render object.
  static bool Register(Pelgin::GameObject& object, Corvel::RCPtr<GameSpots>& slot);

  // A spot on a bone of the drawn mesh (world units); true with nothing
  // written for unboned spots and without a model: the entity's answer holds.
  bool GetSpotPos(int32_t nSpot, Corvel::Point* pOut, bool bWorld) override;
  // A spot on a bone as drawn: axis (length 4096) and angle; false for
  // unboned spots, bones the mesh lacks and without a model, leaving the
  // outputs to the entity's answer.
  bool GetSpotRotation(int32_t nSpot, Corvel::Point* pAxis, int32_t* pAngle, int32_t nReserved) override;
  // Whether the game object is drawn mirrored; copied under the game lock.
  void SetMirrored(bool bMirrored) { m_bMirrored.store(bMirrored, std::memory_order_relaxed); }
  int32_t GetCurrentLOD() override;
  // The world box of the drawn mesh as last posed (world units); false without a model.
  bool GetBBox(Corvel::Point* pMin, Corvel::Point* pMax) override;
  // The spot's frame in the world as last posed (metres): the spot matrix,
  // its bone when the mesh has it, then the model's placement with scale.
  // False without a placed model or for a spot the entity lacks.
  bool GetSpotWorldMatrix(int32_t nSpot, Corvel::Mat4F& out);

  // The model's side: the lock it poses under, the record it posed last.
  std::mutex& PoseLock() { return m_Lock; }
  // With PoseLock held, right after the pose: the record and the pose side written.
  void SetPosedSlot(int32_t nSlot);
  void Attach(GameRenderObj* pModel);
  // Only the attached model detaches; a replaced one's late deletion leaves the new one.
  void Detach(const GameRenderObj* pModel);

private:
  std::mutex m_Lock;
  GameRenderObj* m_pModel = nullptr; // under m_Lock
  int32_t m_nSlot = 0;               // under m_Lock
  int32_t m_nSide = 0;               // under m_Lock: the pose side the record was written on
  std::atomic<bool> m_bMirrored{false};
};

} // namespace Vistra
