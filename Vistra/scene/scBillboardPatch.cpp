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

// Rounds half away from zero like std::lround, without the library call
// or a branch on the sign: a float plus one half is exact in a double.
int64_t BbRound(float f)
{
  const double d = double(f);
  return int64_t(d + std::copysign(0.5, d));
}

// The atlas corners of every slot the layout holds, worked out once per
// rebuild; slots past them (an atlas of another size) are worked out alone.
struct BbSlotCorners
{
  explicit BbSlotCorners(const BillboardLayout& layout) : m_layout(layout)
  {
    const int32_t nSlots = std::clamp(layout.SlotCount(), 0, 4096);
    m_uv.reserve(size_t(nSlots));
    for (int32_t i = 0; i < nSlots; ++i)
      m_uv.push_back(BillboardSlotUV(layout, i));
  }
  BillboardQuadUV operator()(int32_t nSlot) const
  {
    return size_t(nSlot) < m_uv.size() ? m_uv[size_t(nSlot)] : BillboardSlotUV(m_layout, nSlot);
  }
  const BillboardLayout& m_layout;
  std::vector<BillboardQuadUV> m_uv;
};

void BbWriteQuad(const BillboardSource& o, int32_t nMinX, int32_t nMinY, const BbSlotCorners& corners,
                 BillboardVertex* q)
{
  int32_t nSlot = 0, nState = 0, nStart = 0, nBand = 0;
  DecodeBillboardValue(o.m_billboardValue, &nSlot, &nState);
  BillboardFadeRange(o.m_fadeWord, &nStart, &nBand);
  const BillboardQuadUV uv = corners(nSlot);
  const float fScale = float(o.m_scale) / 100.0f;
  int64_t pos[3];
  for (int j = 0; j < 3; ++j)
    pos[j] = o.m_pos[j] + BbRound(o.m_centre[j] * fScale);
  const int16_t px = BbClampShort((pos[0] - nMinX) * 20 / 100), py = BbClampShort((pos[1] - nMinY) * 20 / 100);
  const int16_t pz = BbClampShort(pos[2] * 20 / 100);
  const int16_t r = BbClampShort(int64_t(o.m_halfExtent) * o.m_scale / 100);
  // One vertex made whole, the other three copied from it with their corner
  // and atlas corner changed (small arrays read back whole stall the store).
  BillboardVertex v;
  v.m_pos[0] = px;
  v.m_pos[1] = py;
  v.m_pos[2] = pz;
  v.m_pos[3] = BbClampShort(nStart);
  v.m_corner[0] = v.m_corner[1] = int16_t(-r);
  v.m_corner[2] = v.m_corner[3] = 0;
  v.m_uvFade[0] = uv.u0;
  v.m_uvFade[1] = uv.vBottom;
  v.m_uvFade[2] = uint8_t(nBand & 255);
  v.m_uvFade[3] = uint8_t((nBand >> 8) & 255);
  v.m_colour[0] = uint8_t(o.m_colour >> 16);
  v.m_colour[1] = uint8_t(o.m_colour >> 8);
  v.m_colour[2] = uint8_t(o.m_colour);
  v.m_colour[3] = 0;
  q[0] = v;
  v.m_corner[0] = r;
  v.m_uvFade[0] = uv.u1;
  q[1] = v;
  v.m_corner[0] = int16_t(-r);
  v.m_corner[1] = r;
  v.m_uvFade[0] = uv.u0;
  v.m_uvFade[1] = uv.vTop;
  q[2] = v;
  v.m_corner[0] = r;
  v.m_uvFade[0] = uv.u1;
  q[3] = v;
}

} // namespace

BillboardPatchResult BuildBillboardPatch(BillboardQuadTable& table, int32_t x, int32_t y, int32_t nMinX,
                                         int32_t nMinY, const std::vector<BillboardSource>& objects,
                                         const BillboardLayout& layout, BillboardVertex* pVertices,
                                         const std::function<void(const std::string&)>& onSkip)
{
  struct WholeBuffer final : IBillboardVertexTarget
  {
    explicit WholeBuffer(BillboardVertex* p) : pBase(p) {}
    BillboardVertex* Lock(int32_t nFirst, int32_t) override { return pBase + size_t(nFirst) * 4; }
    void Unlock() override {}
    BillboardVertex* pBase;
  } target(pVertices);
  return BuildBillboardPatch(table, x, y, nMinX, nMinY, objects, layout, target, onSkip);
}

BillboardPatchResult BuildBillboardPatch(BillboardQuadTable& table, int32_t x, int32_t y, int32_t nMinX,
                                         int32_t nMinY, const std::vector<BillboardSource>& objects,
                                         const BillboardLayout& layout, IBillboardVertexTarget& target,
                                         const std::function<void(const std::string&)>& onSkip)
{
  std::vector<const BillboardSource*> kept;
  kept.reserve(objects.size());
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
  BillboardVertex* pVertices = target.Lock(nFirst, int32_t(kept.size()));
  if (!pVertices)
    return BillboardPatchResult::Built; // the quads stay taken; the draw shows what the buffer held
  const BbSlotCorners corners(layout);
  for (size_t i = 0; i < kept.size(); ++i)
    BbWriteQuad(*kept[i], nMinX, nMinY, corners, pVertices + i * 4);
  target.Unlock();
  return BillboardPatchResult::Built;
}

int32_t BillboardPassForView(bool bDeferred, bool bShadow, bool bSecond)
{
  if (bDeferred)
    return bSecond ? 0 : 1;
  return bShadow ? 2 : -1;
}

} // namespace Vistra
