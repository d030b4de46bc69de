// The roads near a point for the scripts: the map's roads measured along
// their splines, with junctions standing in for the road ends they cover.
#include "Corvel/core/crStaticStrIDs.h"
#include "Pelgin/entity/entClasses.h"
#include "Pelgin/ge/geGameObject.h"
#include "Pelgin/ge/geMap.h"
#include "Pelgin/ge/geMapArea.h"
#include "Pelgin/ge/geObjectFlags.h"
#include "Pelgin/ge/geRealm.h"
#include "Vistra/landscape/trRoadSystem.h"

namespace Vistra {

namespace {

constexpr int32_t kJunctionReach2 = 2500;  // squared: 50 units around a junction's centre
constexpr int32_t kIntoRoad = 500;         // the stand-in point's distance into the road

// With m_bCollectAll the hits go straight to m_Hits; otherwise m_Best holds the nearest one so far
// and m_nMaxDist shrinks along with it.
class GetRoadsEnum final : public Pelgin::IMapEnum
{
public:
  GetRoadsEnum(RoadSystem& roads, const Corvel::Point& p, int32_t nMaxDist, bool bCollectAll, bool bPermanentOnly,
               std::vector<RoadHit>& hits)
      : m_Roads(roads), m_Point(p), m_nMaxDist(nMaxDist), m_bCollectAll(bCollectAll),
        m_bPermanentOnly(bPermanentOnly), m_Hits(hits)
  {
  }

  int32_t Visit(Pelgin::GameObject* pObject) override
  {
    // Crossroads are passed over because they enter the result only through a road that ends at
    // them.
    if (pObject->m_renderKind != Pelgin::rkRoad || m_Roads.IsCrossroad(pObject) ||
        (m_bPermanentOnly && !(pObject->GetGameFlags() & Pelgin::gofPermanent)) ||
        (pObject->m_pClass && pObject->m_pClass->m_Name == Corvel::StrID("RoadDecal")))
      return kContinue;
    Corvel::Point cp = m_Roads.GetClosestPoint(pObject, m_Point, nullptr, 32);
    int32_t nDist = m_Point.Dist2D(cp);
    if (nDist > m_nMaxDist)
      return kContinue;
    Pelgin::GameObject *pStart = nullptr, *pEnd = nullptr;
    m_Roads.GetRoadNeighbours(pObject, pStart, pEnd);
    bool bStartJunction = IsJunction(pStart), bEndJunction = IsJunction(pEnd);
    // The start is tested first, so a short road whose closest point is near both junctions
    // reports the one at its start.
    if (bStartJunction && Near(cp, pStart))
      return RecordJunction(pObject, pStart, cp, nDist, true);
    if (!bEndJunction || !Near(cp, pEnd))
      Record(pObject, cp, nDist);
    else
      RecordJunction(pObject, pEnd, cp, nDist, false);
    return kContinue;
  }
  uint32_t GetRequiredFlags() override { return Pelgin::efVisible | Pelgin::efRoad; }

  RoadHit m_Best;

private:
  // A crossroad with a single road is no junction here, and that road is then recorded itself. The
  // null output asks GetNeighbours for the count alone.
  bool IsJunction(Pelgin::GameObject* p) { return p && m_Roads.IsCrossroad(p) && m_Roads.GetNeighbours(p, nullptr) > 1; }
  static bool Near(const Corvel::Point& cp, Pelgin::GameObject* pJunction)
  {
    return cp.Dist2D2(pJunction->m_pos) < uint64_t(kJunctionReach2);
  }

  // The junction takes the hit; the road is met 500 units in from that end.
  int32_t RecordJunction(Pelgin::GameObject* pRoad, Pelgin::GameObject* pJunction, const Corvel::Point& cp,
                         int32_t nDist, bool bStart)
  {
    Record(pJunction, cp, nDist);
    int32_t nLength = m_Roads.GetLength(pRoad);
    if (nLength < kIntoRoad + 1)
      return kContinue;
    // Takes 500 units as a share of the length on the 0..4096 scale: a road of length 2000 gives t
    // = 1024, used as 3072 when counted from the end. The length test above keeps t below 4096.
    int32_t t = kIntoRoad * 4096 / nLength;
    Corvel::Point p = m_Roads.GetPointAt(pRoad, bStart ? t : 4096 - t);
    int32_t d = m_Point.Dist2D(p);
    if (d <= m_nMaxDist)
      Record(pRoad, p, d);
    return kContinue;
  }

  void Record(Pelgin::GameObject* pObject, const Corvel::Point& p, int32_t nDist)
  {
    if (m_bCollectAll) {
      m_Hits.push_back(RoadHit{pObject, p, nDist});
      return;
    }
    m_Best = RoadHit{pObject, p, nDist};
    // Later roads must come at least this near; an equal distance still passes and replaces the
    // earlier hit.
    m_nMaxDist = nDist;
  }

  RoadSystem& m_Roads;
  Corvel::Point m_Point;
  int32_t m_nMaxDist;
  bool m_bCollectAll, m_bPermanentOnly;
  std::vector<RoadHit>& m_Hits;
};

} // namespace

void RoadSystem::GetRoadHits(const Corvel::Point& centre, int32_t nRadius, int32_t nMaxDist, bool bCollectAll,
                             bool bPermanentOnly, std::vector<RoadHit>& out)
{
  out.clear();
  Pelgin::Realm* pRealm = Pelgin::GetRealm();
  if (!pRealm || !pRealm->GetMap())
    return;
  GetRoadsEnum visitor(*this, centre, nMaxDist, bCollectAll, bPermanentOnly, out);
  pRealm->GetMap()->EnumObjects(centre, nRadius, visitor);
  // Without bCollectAll the visitor leaves out untouched, so the result has one entry at most.
  if (!bCollectAll && visitor.m_Best.pObject)
    out.push_back(visitor.m_Best);
}

} // namespace Vistra
