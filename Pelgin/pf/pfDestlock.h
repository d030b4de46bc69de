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

class DestlockPF;

// A path that locks the end of its walk for its owner: it follows an inner
// path (a CPath of the destination-lock pathfinder's inner search) and
// keeps a "Destlock" marker object on the locked point. When the planned
// end is taken, the walk is cut back to the first free point along the
// route (and becomes partial); with nowhere free left, the unit stops on the
// spot and its arrival answer is 3.
class DestlockPath : public PathBase
{
public:
  static constexpr uint32_t kTag = Corvel::MakePersistTag("dlpt");

  DestlockPath() = default;
  // Takes the inner path over and makes the marker (off the map).
  DestlockPath(DestlockPF* pPathfinder, IPath* pInner, int32_t nProfile);
  // Deletes the inner path and takes the marker out of the world.
  ~DestlockPath() override;
  DestlockPath(const DestlockPath&) = delete;
  DestlockPath& operator=(const DestlockPath&) = delete;

  Corvel::ErrorCategory Persist(Corvel::IPersistStream* pStream) override;
  uint32_t GetTag() const override { return kTag; }

  int32_t Advance(const Corvel::Point& position, Corvel::Point& next) override;
  bool IsPartial() const override { return m_pInner && m_pInner->IsPartial(); }
  Corvel::Point GetEndPoint() const override { return m_ptPlannedEnd; }
  void GetTargets(const Corvel::Point*& pFirst, const Corvel::Point*& pEnd) const override;
  int32_t GetState() const override;
  void GetSearchParams(int32_t& nProfile, int32_t& nRadius) const override;
  int32_t GetMaxRange() const override { return m_pInner ? m_pInner->GetMaxRange() : 0; }
  int32_t GetMinRange() const override { return m_pInner ? m_pInner->GetMinRange() : 0; }
  int32_t GetMaxHeightDiff() const override { return m_pInner ? m_pInner->GetMaxHeightDiff() : 0; }
  GameObject* GetDestlockObject() const override { return m_pMarker; }
  // Cuts a route not yet walked to the walking length; it is then not partial.
  void TrimToLength(int32_t nLength) override;
  bool IntersectsBox(const Corvel::Box& box) const override { return m_pInner && m_pInner->IntersectsBox(box); }
  void Invalidate() override;
  bool NeedsRepath() const override { return m_pInner && m_pInner->NeedsRepath(); }
  // Unplaces the marker, re-plans the inner path and locks its end again.
  void Repath(const Corvel::Point& position) override;
  Corvel::Point GetPoint(int32_t nIndex) const override;
  int32_t GetPointCount() const override { return m_pInner ? m_pInner->GetPointCount() : 0; }
  void GetPoints(std::vector<Corvel::Point>&, bool&) const override {}
  void SetPoints(const std::vector<Corvel::Point>&, bool) override {}

  IPath* GetInner() const { return m_pInner; }
  bool IsNotLockable() const { return m_bNotLockable; }
  int32_t GetProfile() const { return m_nProfile; }

private:
  void UpdateLock();

  DestlockPF* m_pPathfinder = nullptr;
  IPath* m_pInner = nullptr;            // owned
  GameObject* m_pMarker = nullptr;      // owned: taken out of the world with the path
  bool m_bNotLockable = false;
  int32_t m_nProfile = 0;
  Corvel::Point m_ptPlannedEnd{0, 0, Corvel::InvalidZ};
};

// Passes requests to its inner A* search, which may end routes only where
// the lock tests allow, and wraps every route in a DestlockPath. Box
// changes go on to the inner search, whose routes re-plan across them.
class DestlockPF : public IPathfinder
{
public:
  static constexpr uint32_t kTag = Corvel::MakePersistTag("dlpf");

  DestlockPF() = default;
  explicit DestlockPF(Realm* pRealm);
  ~DestlockPF() override;

  // The inner search; reading links it back to this one as its tester.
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
  Realm* GetRealm() const override { return m_pInner ? m_pInner->GetRealm() : nullptr; }
  AStarPathfinder* GetInner() const { return m_pInner.get(); }

private:
  IPath* Wrap(IPath* pPath, GameObject* pObject, int32_t nProfile);

  std::unique_ptr<AStarPathfinder> m_pInner;
};

} // namespace Pelgin
