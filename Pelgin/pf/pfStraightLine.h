// The straight-line pathfinder ('slpf'): answers every request with the
// segment from the start to the (first) destination, and lets units stop
// anywhere. Units that walk without searching use it.
//
// Rules: script thread. Its paths are on no live list.
#pragma once

#include "Pelgin/pf/pfPath.h"

namespace Pelgin {

class StraightLinePF : public IPathfinder
{
public:
  static constexpr uint32_t kTag = Corvel::MakePersistTag("slpf");

  StraightLinePF() = default;
  explicit StraightLinePF(Realm* pRealm) : m_pRealm(pRealm) {}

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
  bool IsAcceptableDestination(const Corvel::Point&, GameObject*, int32_t, int32_t) override { return true; }
  void OnBoxChanged(const Corvel::Box&) override {}
  Realm* GetRealm() const override { return m_pRealm; }

private:
  IPath* Line(const Corvel::Point& start, const Corvel::Point* pFirst, const Corvel::Point* pEnd, int32_t nRadius,
              int32_t nProfile, int32_t nMaxRange, int32_t nMinRange, int32_t nTolerance);

  Realm* m_pRealm = nullptr;
};

} // namespace Pelgin
