// The cell index over the loaded realm: what it reads of game objects, and
// the run's one index, made with the terrain scene and dropped with it.
// The index's lock guards its creation and destruction; the game-side hooks
// (marking, enabling, flushing, the statistics) do nothing without an index.
#pragma once

#include <memory>

#include "Vistra/scene/scCellCuller.h"

namespace Pelgin {
class GameObject;
}

namespace Vistra {

// Fills a candidate from a game object; the game lock is held.
void DescribeCellCandidate(Pelgin::GameObject& object, CellCandidate& c);

// The realm's object map as the index sees it.
class RealmCellWorld final : public ICellCullerWorld
{
public:
  bool HasRealm() const override;
  Corvel::Point GetMapSize() const override;
  void CollectCell(const Corvel::Box& box, std::vector<CellCandidate>& out) override;
  void ClearCulledByMap(Pelgin::GameObject* pObject) override;

private:
  std::vector<Pelgin::GameObject*> m_Objects; // reused between cells
};

// The run's index: made by the terrain scene, null without one.
void CreateSceneCuller();
void DestroySceneCuller();
CellCuller* GetSceneCuller();
// Game-logic thread hooks.
void MarkSceneCullerObject(Pelgin::GameObject& object);
void EnableSceneCullerInvalidation(bool bEnable);
void FlushSceneCullerPending();
// Rebuilds every cell now (the build thread, after the fade distances
// changed); nothing without an index.
void ForceSceneCullerUpdate();
// "Scene culler stats: …" on the console; false without an index.
bool PrintSceneCullerStats();

} // namespace Vistra
