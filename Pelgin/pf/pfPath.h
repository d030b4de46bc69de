// Paths and pathfinders: the interfaces every route and route-finder of a
// world answers, and CPath, the route of points that the searches return.
//
// Rules: script thread only, under the game lock. A pathfinder's requests
// return new paths that the caller owns. A path's points run from the
// destination end (first) to the start end (last); indices given to
// GetPoint count from the walker's end (0 is the next point, -1 the point it
// last reached). A path made by a pathfinder with a live-path list stays on
// that list until it is destroyed, so the pathfinder can mark it stale when
// passability under it changes; a list that dies first lets its paths go.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>
#include <vector>

#include "Corvel/core/crBox.h"
#include "Corvel/core/crPersist.h"
#include "Pelgin/ge/geGameObject.h"
#include "Pelgin/pf/pfCells.h"

namespace Pelgin {

class CPath;
class Realm;

// Path states.
enum : int32_t { pfNotStarted = 0, pfInProgress = 1, pfFinished = 2, pfDestLocked = 3, pfFailed = 4 };
// Answers of Advance.
enum : int32_t { paWalk = 1, paArrived = 2, paArrivedNoLock = 3, paFailed = 4 };

class IPath : public Corvel::IPersistent, public IObjectPath
{
public:
  IPath* AsPath() final { return this; }
  // The next point to walk to from the position; one of the pa* answers.
  virtual int32_t Advance(const Corvel::Point& position, Corvel::Point& next) = 0;
  // The path ends short of its goal and is searched again at its end.
  virtual bool IsPartial() const = 0;
  virtual Corvel::Point GetEndPoint() const = 0;
  // The destinations the path was planned for, [first, end).
  virtual void GetTargets(const Corvel::Point*& pFirst, const Corvel::Point*& pEnd) const = 0;
  virtual int32_t GetState() const = 0;
  virtual void GetSearchParams(int32_t& nProfile, int32_t& nRadius) const = 0;
  virtual int32_t GetMaxRange() const = 0;   // 0 for a plain search
  virtual int32_t GetMinRange() const = 0;
  virtual int32_t GetMaxHeightDiff() const = 0;
  virtual GameObject* GetDestlockObject() const = 0;
  // Cuts a path that has not started to the walking length.
  virtual void TrimToLength(int32_t nLength) = 0;
  // Some segment still ahead crosses the box (in x and y).
  virtual bool IntersectsBox(const Corvel::Box& box) const = 0;
  // Marks the path for searching again.
  virtual void Invalidate() = 0;
  virtual bool NeedsRepath() const = 0;
  virtual void Repath(const Corvel::Point& position) = 0;
  // ptInvalidPos for an index outside the path.
  virtual Corvel::Point GetPoint(int32_t nIndex) const = 0;
  virtual int32_t GetPointCount() const = 0;
  virtual void SetOwner(GameObject* pObject) = 0;
  virtual GameObject* GetOwner() const = 0;
  virtual void GetPoints(std::vector<Corvel::Point>& out, bool& bPartial) const = 0;
  virtual void SetPoints(const std::vector<Corvel::Point>& points, bool bPartial) = 0;

  // The object-path face a game object holds.
  void SetObject(GameObject* pObject) override { SetOwner(pObject); }
  GameObject* GetDestlock() const override { return GetDestlockObject(); }
  bool GetDestination(Corvel::Point& out) const override;
  bool GetWaypoint(int32_t nAhead, Corvel::Point& out) const override;
};

class IPathfinder : public Corvel::IPersistent
{
public:
  // The four forms of one request; the object forms take the radius and the
  // profile from the object, the forms without range search for the
  // destinations themselves, every form but the last accepts 50 units of
  // height difference at the goal. Null when there is no route.
  virtual IPath* FindPath(GameObject* pObject, const Corvel::Point& start, const Corvel::Point& target,
                          int32_t nMaxRange, int32_t nMinRange) = 0;
  virtual IPath* FindPath(GameObject* pObject, const Corvel::Point& start, const Corvel::Point* pFirst,
                          const Corvel::Point* pEnd) = 0;
  virtual IPath* FindPath(const Corvel::Point& start, const Corvel::Point* pFirst, const Corvel::Point* pEnd,
                          int32_t nRadius, int32_t nProfile) = 0;
  virtual IPath* FindPath(const Corvel::Point& start, const Corvel::Point& target, int32_t nRadius, int32_t nProfile,
                          int32_t nMaxRange, int32_t nMinRange, int32_t nMaxHeightDiff) = 0;
  // True when a unit may end its route at the point.
  virtual bool IsAcceptableDestination(const Corvel::Point& p, GameObject* pObject, int32_t nRadius,
                                       int32_t nProfile) = 0;
  // Passability changed inside the box.
  virtual void OnBoxChanged(const Corvel::Box& box) = 0;
  virtual Realm* GetRealm() const = 0;
};

constexpr int32_t kDefaultHeightTolerance = 50;
// The search radius of an object: the destination-lock radius of its own
// extension record, else its radius from class and scale.
int32_t GetPathRadius(const GameObject& object);
// The profile of the object's class ("pfclass").
int32_t GetPathProfile(const GameObject& object);

// Reads back a path's reference to its pathfinder as a T. A pathfinder this
// read made is left for the realm (or the destination-lock pathfinder) that
// names it later; one of another kind belongs to no one and is freed, and
// the read is refused with what pfnWrongKind reports.
template <class T>
Corvel::ErrorCategory ReadPathfinderRef(Corvel::IPersistStream* pStream, T*& pOut, Corvel::ErrorCategory (*pfnWrongKind)())
{
  Corvel::IPersistent* pObject = nullptr;
  bool bNew = false;
  Corvel::ErrorCategory err = Corvel::ReadOwnedObject(pStream, pObject, bNew);
  pOut = dynamic_cast<T*>(pObject);
  if (err || (pObject && !pOut)) {
    if (bNew && !pOut)
      delete pObject;
    pOut = nullptr;
    return err ? err : pfnWrongKind();
  }
  return nullptr;
}

// The paths a pathfinder made that still exist, in the order they were made.
class LivePaths
{
public:
  LivePaths() = default;
  // The paths still listed are let go: they keep their points but no
  // longer know a pathfinder, so a re-plan fails instead of reaching it.
  ~LivePaths();
  LivePaths(const LivePaths&) = delete;
  LivePaths& operator=(const LivePaths&) = delete;

  void Add(CPath* pPath);
  void Remove(CPath* pPath);
  CPath* First() const { return m_pFirst; }
  static CPath* Next(const CPath* pPath);
  int32_t Count() const { return m_nCount; }
  // Invalidates the paths that cross the box. The paths' bounds are kept
  // side by side, so most paths are passed over without being touched.
  void InvalidateCrossing(const Corvel::Box& box);

private:
  friend class CPath;

  // A path's bounds in x and y; the table is in no particular order.
  struct BoundsEntry
  {
    int32_t nMinX, nMinY, nMaxX, nMaxY;
    CPath* pPath;
  };
  void SetBounds(uint32_t uSlot, const Corvel::Box& bounds);

  CPath* m_pFirst = nullptr;
  CPath* m_pLast = nullptr;
  int32_t m_nCount = 0;
  std::vector<BoundsEntry> m_Bounds;
};

// An empty point list, with the room a path destroyed on this thread left
// when there is one: a path made from it reuses that storage.
std::vector<Corvel::Point> TakePathPointBuffer();

// The owner every path keeps.
class PathBase : public IPath
{
public:
  void SetOwner(GameObject* pObject) override { m_pOwner = pObject; }
  GameObject* GetOwner() const override { return m_pOwner; }

protected:
  GameObject* m_pOwner = nullptr;
};

// The route an A* search returns: points from the destination end (first)
// to the walker's marker (last). Advance hands out a point at most 600
// units ahead, rejoins the route after the walker was pushed off it and
// searches again when passability changed across it or a partial route
// runs out.
class CPath : public PathBase
{
public:
  static constexpr uint32_t kTag = Corvel::MakePersistTag("path");
  // A waypoint counts as reached this close; no point handed out lies farther.
  static constexpr int32_t kLookAhead = 600;
  // A walker pushed this far from the route searches again.
  static constexpr int32_t kRejoinReach = 1200;

  // Blocks of destroyed paths are kept for the next paths made on the same
  // thread, so a settled walk's re-plans and searches allocate nothing.
  static void* operator new(size_t uSize);
  static void* operator new(size_t uSize, const std::nothrow_t&) noexcept;
  static void operator delete(void* p, size_t uSize) noexcept;
  static void operator delete(void* p, const std::nothrow_t&) noexcept;
  // Paths made on this thread so far: a new path may stand at the address
  // of one destroyed just before, so this tells a kept path from a new one.
  static uint64_t GetMadeCount();

  CPath() = default;
  // Takes the points over; joins the list when one is given.
  CPath(IPathfinder* pPathfinder, LivePaths* pLive, int32_t nHeightTolerance, const Corvel::Point* pFirst,
        const Corvel::Point* pEnd, int32_t nMaxRange, int32_t nMinRange, int32_t nRadius, int32_t nProfile,
        std::vector<Corvel::Point>&& points, bool bPartial);
  ~CPath() override;
  CPath(const CPath&) = delete;
  CPath& operator=(const CPath&) = delete;

  Corvel::ErrorCategory Persist(Corvel::IPersistStream* pStream) override;
  uint32_t GetTag() const override { return kTag; }

  int32_t Advance(const Corvel::Point& position, Corvel::Point& next) override;
  bool IsPartial() const override { return m_bPartial; }
  Corvel::Point GetEndPoint() const override;
  void GetTargets(const Corvel::Point*& pFirst, const Corvel::Point*& pEnd) const override;
  int32_t GetState() const override;
  void GetSearchParams(int32_t& nProfile, int32_t& nRadius) const override;
  int32_t GetMaxRange() const override { return m_nMaxRange; }
  int32_t GetMinRange() const override { return m_nMinRange; }
  int32_t GetMaxHeightDiff() const override { return m_nHeightTolerance; }
  GameObject* GetDestlockObject() const override { return nullptr; }
  void TrimToLength(int32_t) override {}
  // Only the segments between stored points are tested; a miss shrinks the
  // bounds to the points left.
  bool IntersectsBox(const Corvel::Box& box) const override;
  void Invalidate() override { m_bInvalidated = true; }
  bool NeedsRepath() const override;
  void Repath(const Corvel::Point& position) override;
  Corvel::Point GetPoint(int32_t nIndex) const override;
  int32_t GetPointCount() const override { return int32_t(m_Points.size()); }
  void GetPoints(std::vector<Corvel::Point>& out, bool& bPartial) const override;
  void SetPoints(const std::vector<Corvel::Point>& points, bool bPartial) override;
  bool TakeFromStream() override { return std::exchange(m_bAwaitingOwner, false); }
  // The raw list and the partial flag, also once the walk started (the
  // destination lock cuts a re-planned route).
  void ReplacePoints(const std::vector<Corvel::Point>& points, bool bPartial);

  IPathfinder* GetPathfinder() const { return m_pPathfinder; }
  const Corvel::Box& GetBounds() const { return m_Bounds; }
  bool IsStarted() const { return m_bStarted; }
  bool IsFailed() const { return m_bFailed; }
  // Read from a save game and not yet taken by an owner.
  bool IsAwaitingOwner() const { return m_bAwaitingOwner; }
  // Gives the path a pathfinder and its list (a save game's path).
  void AttachTo(IPathfinder* pPathfinder, LivePaths* pLive);

private:
  friend class LivePaths;

  // The list lets go of the path.
  void LeaveList() { m_pLive = nullptr; m_pPrevLive = m_pNextLive = nullptr; }
  void ComputeBounds() const;
  Corvel::ErrorCategory PersistTargets(Corvel::IPersistStream* pStream);
  bool Rejoin(const Corvel::Point& p);
  bool TryRejoin(const Corvel::Point& a, const Corvel::Point& b, const Corvel::Point& p, Corvel::Point& r) const;
  bool LineClear(const Corvel::Point& from, const Corvel::Point& to) const;
  // Replaces the marker, remembering the old one as the lead-in point.
  void SetMarker(const Corvel::Point& p);

  IPathfinder* m_pPathfinder = nullptr;
  LivePaths* m_pLive = nullptr;
  uint32_t m_uBoundsSlot = 0;
  CPath* m_pPrevLive = nullptr;
  CPath* m_pNextLive = nullptr;
  std::vector<Corvel::Point> m_Points;   // destination end first, the marker last
  std::vector<Corvel::Point> m_Targets;  // several targets; one is held in m_Target
  Corvel::Point m_Target = ptInvalidPos;
  bool m_bOneTarget = false;
  Corvel::Point m_ptLeadIn{0, 0, Corvel::InvalidZ};
  mutable Corvel::Box m_Bounds{Corvel::Point(0x7fffffff, 0x7fffffff, Corvel::InvalidZ),
                               Corvel::Point(int32_t(0x80000000), int32_t(0x80000000), Corvel::InvalidZ)};
  int32_t m_nHeightTolerance = kDefaultHeightTolerance;
  int32_t m_nMaxRange = 0;
  int32_t m_nMinRange = 0;
  int32_t m_nRadius = 0;
  int32_t m_nProfile = 0;
  bool m_bPartial = false;
  bool m_bStarted = false;
  bool m_bInvalidated = false;
  bool m_bFailed = false;
  // Made by the persistence factory: the first owner to read it takes it.
  bool m_bAwaitingOwner = true;
};

} // namespace Pelgin
