// Destination locks: a unit that stops at a point locks it, and no other
// unit may stop within reach of it. The tests whether a point is free, for a
// profile or for one object; searches for a free point in a cone or a
// spiral of cells; and the destination-lock pathfinder ('dlpf'), whose inner
// A* search may end only where these tests allow.
//
// Rules: script thread, on the current realm (its map, terrain and
// settings); without a realm every test answers false and every search
// finds nothing. Distances are measured in x and y.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Pelgin/ge/geMapArea.h"
#include "Pelgin/pf/pfAStar.h"

namespace Pelgin {

// Visits objects that hold a lock or rest; the verdict turns false at the
// first whose position lies within the radius plus its own radius of the
// point. The asking object and its own lock marker never block.
class DLEnumer : public IMapEnum
{
public:
  DLEnumer(GameObject* pAsking, const Corvel::Point& point, int32_t nRadius);

  int32_t Visit(GameObject* pObject) override;
  uint32_t GetAnyFlags() override;

  bool m_bResult = true;
  GameObject* m_pAsking = nullptr;
  Corvel::Point m_point;
  GameObject* m_pMarker = nullptr;
  int32_t m_nRadius = 0;
};

// The point is free for the profile: no lock within the profile's
// destination-lock radius plus the extra radius.
bool CheckDestlockAt(const Corvel::Point& p, int32_t nProfile, int32_t nExtraRadius);
// The object may lock the point (radius: its profile's plus its own).
bool CheckDestlockForObject(GameObject* pObject, const Corvel::Point& p);

// Candidates on rings 0..n-1 of step v, each ring spanning +-s degrees; the
// first that the object may take and the profile can pass, otherwise
// ptInvalidPos. A candidate off the terrain's interior ends the search.
// Every candidate tried is appended to *pTried when given.
Corvel::Point FindDestlockablePointInCone(const Corvel::Point& origin, const Corvel::Point& step, int32_t nAngleStep,
                                          int32_t nRings, int32_t nProfile, GameObject* pObject,
                                          std::vector<Corvel::Point>* pTried);
// The centre of the nearest cell (spiral order) free for the profile-0 lock
// with the extra radius and, when asked, passable for the profile.
Corvel::Point FindDestlockablePointNearby(const Corvel::Point& p, int32_t nExtraRadius, bool bCheckPass,
                                          int32_t nProfile);
// The same for an object's own lock.
Corvel::Point FindDestlockablePointNearObject(GameObject* pObject, const Corvel::Point& p, bool bCheckPass,
                                              int32_t nProfile);

// Passes requests to its inner A* search, which may end routes only where
// the lock tests allow.
class DestlockPF : public IPathfinder
{
public:
  static constexpr uint32_t kTag = Corvel::MakePersistTag("dlpf");

  DestlockPF() = default;
  explicit DestlockPF(Realm* pRealm);
  ~DestlockPF() override;

  Corvel::ErrorCategory Persist(Corvel::IPersistStream* pStream) override;
  uint32_t GetTag() const override { return kTag; }

  IPath* FindPath(GameObject* pObject, const Corvel::Point& start, const Corvel::Point& target, int32_t nMaxRange,
                  int32_t nMinRange) override;
  IPath* FindPath(GameObject* pObject, const Corvel::Point& start, const Corvel::Point* pFirst,
                  const Corvel::Point* pEnd) override;
  IPath* FindPath(const Corvel::Point& start, const Corvel::Point* pFirst, const Corvel::Point* pEnd, int32_t nRadius,
                  int32_t nProfile) override;
  IPath* FindPath(const Corvel::Point& start, const Corvel::Point& target, int32_t nRadius, int32_t nProfile,
                  int32_t nMaxRange, int32_t nMinRange, int32_t nMaxHeightDiff) override;
  // CheckDestlockForObject with an object, else CheckDestlockAt with the
  // radius as extra radius.
  bool IsAcceptableDestination(const Corvel::Point& p, GameObject* pObject, int32_t nRadius,
                               int32_t nProfile) override;
  void OnBoxChanged(const Corvel::Box& box) override;
  Realm* GetRealm() const override { return m_pRealm; }
  AStarPathfinder* GetInner() const { return m_pInner.get(); }

private:
  Realm* m_pRealm = nullptr;
  std::unique_ptr<AStarPathfinder> m_pInner;
};

} // namespace Pelgin
