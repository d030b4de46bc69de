// Billboard patch rebuilds: object selection and quad vertices.
#include "Vistra/scene/scBillboardPatch.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <cstddef>

#include <emmintrin.h>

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
      onSkip(std::string("Entity: ") + (o.m_pEntityName ? o.m_pEntityName : "") + "\n");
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
// Beside them, each slot's four corners packed as the low 16 bits (u, v)
// of the four vertices' third words.
struct BbSlotCorners
{
  explicit BbSlotCorners(const BillboardLayout& layout) : m_layout(layout)
  {
    const int32_t nSlots = std::clamp(layout.SlotCount(), 0, 4096);
    m_uv.reserve(size_t(nSlots));
    m_packed.reserve(size_t(nSlots));
    for (int32_t i = 0; i < nSlots; ++i) {
      m_uv.push_back(BillboardSlotUV(layout, i));
      m_packed.push_back(Pack(m_uv.back()));
    }
  }
  BillboardQuadUV operator()(int32_t nSlot) const
  {
    return size_t(nSlot) < m_uv.size() ? m_uv[size_t(nSlot)] : BillboardSlotUV(m_layout, nSlot);
  }
  // u | v << 8 of the corners of vertices 0 to 3, 16 bits each from the bottom.
  static uint64_t Pack(const BillboardQuadUV& uv)
  {
    const auto w = [](uint8_t u, uint8_t v) { return uint64_t(u) | uint64_t(v) << 8; };
    return w(uv.u0, uv.vBottom) | w(uv.u1, uv.vBottom) << 16 | w(uv.u0, uv.vTop) << 32 | w(uv.u1, uv.vTop) << 48;
  }
  uint64_t Packed(int32_t nSlot) const
  {
    return size_t(nSlot) < m_packed.size() ? m_packed[size_t(nSlot)] : Pack(BillboardSlotUV(m_layout, nSlot));
  }
  const BillboardLayout& m_layout;
  std::vector<BillboardQuadUV> m_uv;
  std::vector<uint64_t> m_packed;
};

// percent / 100 as a float, the same quotient looked up for the usual
// scales: the division stood at the head of every object's longest chain.
float BbScaleFactor(int32_t nPercent)
{
  static const std::array<float, 1024> s_factors = [] {
    std::array<float, 1024> a{};
    for (size_t i = 0; i < a.size(); ++i)
      a[i] = float(int32_t(i)) / 100.0f;
    return a;
  }();
  return uint32_t(nPercent) < s_factors.size() ? s_factors[size_t(nPercent)] : float(nPercent) / 100.0f;
}

// The quad is written as three 64-bit words a vertex (little-endian, the
// vertex's byte order): position and fade start; corner; atlas corner, fade
// band and colour. Building the words in registers and storing them whole
// is far cheaper than copying a packed 24-byte vertex field by field.
static_assert(std::endian::native == std::endian::little);

inline uint64_t BbShorts(int16_t a, int16_t b, int16_t c = 0, int16_t d = 0)
{
  return uint64_t(uint16_t(a)) | uint64_t(uint16_t(b)) << 16 | uint64_t(uint16_t(c)) << 32 |
         uint64_t(uint16_t(d)) << 48;
}

inline void BbStoreVertex(uint8_t* p, uint64_t uPos, uint64_t uCorner, uint64_t uAtlas)
{
  std::memcpy(p, &uPos, 8);
  std::memcpy(p + 8, &uCorner, 8);
  std::memcpy(p + 16, &uAtlas, 8);
}

void BbWriteQuad(const BillboardSource& o, int32_t nMinX, int32_t nMinY, const BbSlotCorners& corners,
                 BillboardVertex* q)
{
  // Kept objects have a value of 0 or more: its slot is the low 16 bits.
  const int32_t nSlot = o.m_billboardValue & 0xFFFF;
  int32_t nStart = 0, nBand = 0;
  BillboardFadeRange(o.m_fadeWord, &nStart, &nBand);
  const BillboardQuadUV uv = corners(nSlot);
  const float fScale = BbScaleFactor(o.m_scale);
  int64_t pos[3];
  for (int j = 0; j < 3; ++j)
    pos[j] = o.m_pos[j] + BbRound(o.m_centre[j] * fScale);
  // Five-unit steps: (n x 20) / 100 truncated is n / 5 truncated.
  const int16_t px = BbClampShort((pos[0] - nMinX) / 5), py = BbClampShort((pos[1] - nMinY) / 5);
  const int16_t pz = BbClampShort(pos[2] / 5);
  const int16_t r = BbClampShort(int64_t(o.m_halfExtent) * o.m_scale / 100);
  const uint64_t uPos = BbShorts(px, py, pz, BbClampShort(nStart));
  // Fade band (low, high byte) and red, green, blue, 0 above the atlas u, v.
  const uint64_t uRest = uint64_t(uint8_t(nBand & 255)) << 16 | uint64_t(uint8_t((nBand >> 8) & 255)) << 24 |
                         uint64_t(uint8_t(o.m_colour >> 16)) << 32 | uint64_t(uint8_t(o.m_colour >> 8)) << 40 |
                         uint64_t(uint8_t(o.m_colour)) << 48;
  const auto atlas = [uRest](uint8_t u, uint8_t v) { return uRest | uint64_t(u) | uint64_t(v) << 8; };
  const int16_t nr = int16_t(-r);
  uint8_t* p = reinterpret_cast<uint8_t*>(q);
  BbStoreVertex(p, uPos, BbShorts(nr, nr), atlas(uv.u0, uv.vBottom));
  BbStoreVertex(p + 24, uPos, BbShorts(r, nr), atlas(uv.u1, uv.vBottom));
  BbStoreVertex(p + 48, uPos, BbShorts(nr, r), atlas(uv.u0, uv.vTop));
  BbStoreVertex(p + 72, uPos, BbShorts(r, r), atlas(uv.u1, uv.vTop));
}

static_assert(offsetof(BillboardSource, m_pos) + 16 <= sizeof(BillboardSource));
static_assert(offsetof(BillboardSource, m_centre) + 16 <= sizeof(BillboardSource));

// The vector constants. Lane 3 is unused (the position's fourth lane is 0
// throughout and its short is replaced by the fade start); giving it another
// value keeps the compiler from building each constant by a broadcast in the
// loop, a shuffle each time, where one load does.
struct alignas(16) BbLanes
{
  int32_t i[4];
  __m128i I() const { return _mm_load_si128(reinterpret_cast<const __m128i*>(i)); }
  __m128 F() const { return _mm_load_ps(reinterpret_cast<const float*>(i)); }
};
constexpr BbLanes kBbXYZ{{-1, -1, -1, 0}}, kBbAbs{{0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 0}};
constexpr BbLanes kBbOne{{1, 1, 1, 0}}, kBbLimit{{1 << 29, 1 << 29, 1 << 29, 1}};
constexpr BbLanes kBbNegLimit{{-(1 << 29), -(1 << 29), -(1 << 29), -1}};
constexpr BbLanes kBbFLimit{{0x4E000000, 0x4E000000, 0x4E000000, 0x3F800000}}; // 2^29 (lane 3: 1)
constexpr BbLanes kBbHalf{{0x3F000000, 0x3F000000, 0x3F000000, 0x3F800000}};   // 0.5 (lane 3: 1)
constexpr BbLanes kBbFifth{{0x3E4CCCCD, 0x3E4CCCCD, 0x3E4CCCCD, 0}};          // 0.2f
constexpr BbLanes kBbHigh{{0x481FFFC0, 0x481FFFC0, 0x481FFFC0, 0}};           // 163839
constexpr BbLanes kBbLow{{-0x37E00000, -0x37E00000, -0x37E00000, 0}};        // -163840

// The same quad for an object whose position, turned centre and patch
// corner all lie within 2^29 units (every sum then fits 32 bits), its
// position worked out with SSE2; false, with nothing written, for any
// other, which BbWriteQuad takes. Bytes as BbWriteQuad's:
// - the centre times the scale is rounded half away from zero from its
//   truncation and the exact remainder f - trunc(f);
// - n / 5 is only needed for |n| < 163840 (beyond, the short saturates), where
//   n is exact as a float and trunc(n x 0.2f) is n / 5 truncated (0.2f lies a
//   little above a fifth, too little to reach the next integer);
// - the saturating pack to 16 bits is the clamp to a short.
// The words are stored whole from general registers: the vector unit's
// shuffles were what the loop waited for.
inline bool BbWriteQuadFast(const BillboardSource& o, __m128i patchCorner, const BbSlotCorners& corners,
                            BillboardVertex* q)
{
  const __m128 fAbs = kBbAbs.F();
  const __m128 f = _mm_mul_ps(_mm_and_ps(_mm_loadu_ps(o.m_centre), kBbXYZ.F()), _mm_set1_ps(BbScaleFactor(o.m_scale)));
  const __m128i pos = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(o.m_pos)), kBbXYZ.I());
  const __m128i inPos = _mm_and_si128(_mm_cmplt_epi32(pos, kBbLimit.I()), _mm_cmpgt_epi32(pos, kBbNegLimit.I()));
  const __m128 inF = _mm_cmplt_ps(_mm_and_ps(f, fAbs), kBbFLimit.F()); // false for NaN
  if (_mm_movemask_ps(_mm_and_ps(inF, _mm_castsi128_ps(inPos))) != 0xF)
    return false;
  __m128i t = _mm_cvttps_epi32(f);
  const __m128 rest = _mm_and_ps(_mm_sub_ps(f, _mm_cvtepi32_ps(t)), fAbs);
  const __m128i sign = _mm_or_si128(_mm_srai_epi32(_mm_castps_si128(f), 31), kBbOne.I());
  t = _mm_add_epi32(t, _mm_and_si128(_mm_castps_si128(_mm_cmpge_ps(rest, kBbHalf.F())), sign));
  __m128 n = _mm_cvtepi32_ps(_mm_sub_epi32(_mm_add_epi32(pos, t), patchCorner));
  n = _mm_max_ps(_mm_min_ps(n, kBbHigh.F()), kBbLow.F());
  const __m128i q4 = _mm_cvttps_epi32(_mm_mul_ps(n, kBbFifth.F()));
  // Fade start in the fourth short: end - 2 x half band, from 0 to 2047 for a kept object.
  const uint32_t uWord = o.m_fadeWord, uBand = 2 * (uWord & 31);
  const uint64_t uPos = uint64_t(_mm_cvtsi128_si64(_mm_packs_epi32(q4, q4))) & 0xFFFFFFFFFFFFull;
  const uint64_t uPosStart = uPos | uint64_t((uWord >> 5) - uBand) << 48;
  const uint64_t r = uint16_t(BbClampShort(int64_t(o.m_halfExtent) * o.m_scale / 100)), nr = uint16_t(0u - r);
  // Fade band (low byte; the band is below 256) and red, green, blue, 0 above the atlas u, v.
  const uint64_t uRest = uint64_t(__builtin_bswap32(o.m_colour) >> 8) << 32 | uint64_t(uBand) << 16;
  const uint64_t uv = corners.Packed(o.m_billboardValue & 0xFFFF);
  uint8_t* p = reinterpret_cast<uint8_t*>(q);
  BbStoreVertex(p, uPosStart, nr | nr << 16, uRest | (uv & 0xFFFF));
  BbStoreVertex(p + 24, uPosStart, r | nr << 16, uRest | (uv >> 16 & 0xFFFF));
  BbStoreVertex(p + 48, uPosStart, nr | r << 16, uRest | (uv >> 32 & 0xFFFF));
  BbStoreVertex(p + 72, uPosStart, r | r << 16, uRest | uv >> 48);
  return true;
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
  const bool bFast = std::abs(int64_t(nMinX)) < (1 << 29) && std::abs(int64_t(nMinY)) < (1 << 29);
  const __m128i corner = _mm_set_epi32(0, 0, nMinY, nMinX);
  for (size_t i = 0; i < kept.size(); ++i)
    if (!bFast || !BbWriteQuadFast(*kept[i], corner, corners, pVertices + i * 4))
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
