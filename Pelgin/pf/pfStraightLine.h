// Straight walks: the straight-line pathfinder ('slpf') answers the
// requests without range with a StraightLinePath ('slpt') from the start to
// the (first) destination, and lets units stop anywhere. The path moves its
// own current point up to 1200 units per step, taking heights from the
// walkable surfaces; it never fails and never re-plans.
//
// Rules: script thread. Its paths are on no live list.
#pragma once

#include "Pelgin/pf/pfPath.h"

namespace Pelgin {

class StraightLinePath : public PathBase
{
public:
  static constexpr uint32_t kTag = Corvel::MakePersistTag("slpt");
  static constexpr int32_t kStep = 1200;

  StraightLinePath() = default;
  StraightLinePath(const Corvel::Point& start, const Corvel::Point& destination)
      : m_ptCurrent(start), m_ptDestination(destination)
  {
  }

  Corvel::ErrorCategory Persist(Corvel::IPersistStream* pStream) override;
  uint32_t GetTag() const override { return kTag; }

  // The position is not read: the path walks its own current point.
  int32_t Advance(const Corvel::Point& position, Corvel::Point& next) override;
  bool IsPartial() const override { return false; }
  Corvel::Point GetEndPoint() const override { return m_ptDestination; }
  void GetTargets(const Corvel::Point*& pFirst, const Corvel::Point*& pEnd) const override;
  int32_t GetState() const override { return m_ptCurrent == m_ptDestination ? pfFinished : pfInProgress; }
  void GetSearchParams(int32_t& nProfile, int32_t& nRadius) const override { nProfile = nRadius = 0; }
  int32_t GetMaxRange() const override { return 0; }
  int32_t GetMinRange() const override { return 0; }
  int32_t GetMaxHeightDiff() const override { return Corvel::InvalidZ; }
  GameObject* GetDestlockObject() const override { return nullptr; }
  void TrimToLength(int32_t) override {}
  bool IntersectsBox(const Corvel::Box&) const override { return false; }
  void Invalidate() override {}
  bool NeedsRepath() const override { return false; }
  void Repath(const Corvel::Point&) override {}
  // 0: the current point; any other index: the destination.
  Corvel::Point GetPoint(int32_t nIndex) const override { return nIndex == 0 ? m_ptCurrent : m_ptDestination; }
  int32_t GetPointCount() const override { return 2; }
  void GetPoints(std::vector<Corvel::Point>& out, bool& bPartial) const override;
  // Only a list of exactly two points: the destination, then the current point.
  void SetPoints(const std::vector<Corvel::Point>& points, bool bPartial) override;

  Corvel::Point GetCurrentPoint() const { return m_ptCurrent; }
  Corvel::Point GetDestinationPoint() const { return m_ptDestination; }

private:
  Corvel::Point m_ptCurrent{0, 0, Corvel::InvalidZ};
  Corvel::Point m_ptDestination{0, 0, Corvel::InvalidZ};
};

class StraightLinePF : public IPathfinder
{
public:
  static constexpr uint32_t kTag = Corvel::MakePersistTag("slpf");

  StraightLinePF() = default;
  explicit StraightLinePF(Realm* pRealm) : m_pRealm(pRealm) {}

  Corvel::ErrorCategory Persist(Corvel::IPersistStream* pStream) override;
  uint32_t GetTag() const override { return kTag; }

  // The range forms answer null.
  IPath* FindPath(GameObject*, const Corvel::Point&, const Corvel::Point&, int32_t, int32_t) override
  {
    return nullptr;
  }
  IPath* FindPath(GameObject* pObject, const Corvel::Point& start, const Corvel::Point* pFirst,
                  const Corvel::Point* pEnd) override;
  IPath* FindPath(const Corvel::Point& start, const Corvel::Point* pFirst, const Corvel::Point* pEnd, int32_t nRadius,
                  int32_t nProfile) override;
  IPath* FindPath(const Corvel::Point&, const Corvel::Point&, int32_t, int32_t, int32_t, int32_t, int32_t) override
  {
    return nullptr;
  }
  bool IsAcceptableDestination(const Corvel::Point&, GameObject*, int32_t, int32_t) override { return true; }
  void OnBoxChanged(const Corvel::Box&) override {}
  Realm* GetRealm() const override { return m_pRealm; }

private:
  Realm* m_pRealm = nullptr;
};

} // namespace Pelgin
