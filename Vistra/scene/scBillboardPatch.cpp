// Billboard patch rebuilds: object selection and quad vertices.
#include "Vistra/scene/scBillboardPatch.h"

#include <algorithm>
#include <cmath>

namespace Vistra {

bool BillboardFadeRange(uint16_t uFadeWord, int32_t* pStart, int32_t* pBand)
{
  if (uFadeWord == 0)
    return false;
  const int32_t nEnd = uFadeWord >> 5, nHalf = uFadeWord & 31;
  *pStart = nEnd - 2 * nHalf;
  *pBand = 2 * nHalf;
  return *pStart >= 0;
}

namespace {

int16_t BbClampShort(int64_t n) { return int16_t(std::clamp<int64_t>(n, INT16_MIN, INT16_MAX)); }

bool BbQualifies(const BillboardSource& o, const std::function<void(const std::string&)>& onSkip)
{
  const uint32_t uNeed = kBbEnumVisible | kBbEnumHasBillboard;
  if ((o.m_enumFlags & uNeed) != uNeed)
    return false;
  if (o.m_billboardValue < 0) {
    if (onSkip)
      onSkip("Entity: " + o.m_entityName + "\n");
    return false;
  }
  int32_t nStart = 0, nBand = 0;
  return BillboardFadeRange(o.m_fadeWord, &nStart, &nBand);
}

void BbWriteQuad(const BillboardSource& o, int32_t nMinX, int32_t nMinY, const BillboardLayout& layout,
                 BillboardVertex* q)
{
  int32_t nSlot = 0, nState = 0, nStart = 0, nBand = 0;
  DecodeBillboardValue(o.m_billboardValue, &nSlot, &nState);
  BillboardFadeRange(o.m_fadeWord, &nStart, &nBand);
  const BillboardQuadUV uv = BillboardSlotUV(layout, nSlot);
  int64_t pos[3];
  for (int j = 0; j < 3; ++j)
    pos[j] = o.m_pos[j] + int64_t(std::lround(o.m_centre[j] * float(o.m_scale) / 100.0f));
  const int16_t px = BbClampShort((pos[0] - nMinX) * 20 / 100), py = BbClampShort((pos[1] - nMinY) * 20 / 100);
  const int16_t pz = BbClampShort(pos[2] * 20 / 100);
  const int16_t r = BbClampShort(int64_t(o.m_halfExtent) * o.m_scale / 100);
  const int16_t dx[4] = {int16_t(-r), r, int16_t(-r), r}, dy[4] = {int16_t(-r), int16_t(-r), r, r};
  const uint8_t u[4] = {uv.u0, uv.u1, uv.u0, uv.u1}, v[4] = {uv.vBottom, uv.vBottom, uv.vTop, uv.vTop};
  for (int i = 0; i < 4; ++i) {
    q[i] = BillboardVertex{{px, py, pz, BbClampShort(nStart)},
                           {dx[i], dy[i], 0, 0},
                           {u[i], v[i], uint8_t(nBand & 255), uint8_t((nBand >> 8) & 255)},
                           {uint8_t(o.m_colour >> 16), uint8_t(o.m_colour >> 8), uint8_t(o.m_colour), 0}};
  }
}

} // namespace

BillboardPatchResult BuildBillboardPatch(BillboardQuadTable& table, int32_t x, int32_t y, int32_t nMinX,
                                         int32_t nMinY, const std::vector<BillboardSource>& objects,
                                         const BillboardLayout& layout, BillboardVertex* pVertices,
                                         const std::function<void(const std::string&)>& onSkip)
{
  std::vector<const BillboardSource*> kept;
  for (const BillboardSource& o : objects)
    if (BbQualifies(o, onSkip))
      kept.push_back(&o);
  if (kept.size() > size_t(kBillboardPatchMaxObjects))
    return BillboardPatchResult::Kept;
  table.FreeQuads(x, y);
  if (kept.empty())
    return BillboardPatchResult::Empty;
  const int32_t nFirst = table.AllocQuads(x, y, int32_t(kept.size()));
  if (nFirst < 0)
    return BillboardPatchResult::NoRoom;
  for (size_t i = 0; i < kept.size(); ++i)
    BbWriteQuad(*kept[i], nMinX, nMinY, layout, pVertices + (size_t(nFirst) + i) * 4);
  return BillboardPatchResult::Built;
}

int32_t BillboardPassForView(bool bDeferred, bool bShadow, bool bSecond)
{
  if (bDeferred)
    return bSecond ? 0 : 1;
  return bShadow ? 2 : -1;
}

} // namespace Vistra
