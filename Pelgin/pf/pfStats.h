// The statistics pathfinder ('pfst'): wraps another pathfinder, counts its
// requests by straight distance in buckets that double in width and prints
// the histogram on "PFStats" when it is destroyed.
//
// Rules: script thread. The wrapper owns its inner pathfinder. Bucket 0
// holds distances below 10; bucket i >= 1 holds [10 * 2^(i-1), 10 * 2^i).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Pelgin/pf/pfPath.h"

namespace Pelgin {

class StatsPathfinder : public IPathfinder
{
public:
  static constexpr uint32_t kTag = Corvel::MakePersistTag("pfst");

  StatsPathfinder() = default;
  explicit StatsPathfinder(IPathfinder* pInner) : m_pInner(pInner) {}
  // Deletes the inner pathfinder, then prints the report.
  ~StatsPathfinder() override;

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
  // Every point: the inner pathfinder is not asked.
  bool IsAcceptableDestination(const Corvel::Point&, GameObject*, int32_t, int32_t) override { return true; }
  void OnBoxChanged(const Corvel::Box& box) override;
  Realm* GetRealm() const override;

  // The bucket of a request distance.
  static uint32_t BucketOf(uint32_t uDistance);
  const std::vector<uint32_t>& GetHistogram() const { return m_Histogram; }
  IPathfinder* GetInner() const { return m_pInner.get(); }

private:
  void Record(const Corvel::Point& start, const Corvel::Point* pTarget);

  std::unique_ptr<IPathfinder> m_pInner;
  std::vector<uint32_t> m_Histogram;
};

} // namespace Pelgin
