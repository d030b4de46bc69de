// Quads of one billboard patch: which objects get one, and the four
// vertices each writes into the shared billboard vertex buffer. Render
// thread, at frame start, for the patches the changed box reaches.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Vistra/scene/scBillboardAtlas.h"
#include "Vistra/scene/scBillboardQuads.h"

namespace Vistra {

constexpr uint32_t kBbEnumVisible = 8, kBbEnumHasBillboard = 0x8000;

// What the patch needs of one object of the map, read once per rebuild.
struct BillboardSource
{
  uint32_t m_enumFlags = 0;
  int32_t m_billboardValue = -1; // the entity's; negative = none
  uint16_t m_fadeWord = 0; // end metres in bits 5-15, half band in bits 0-4; 0 = unset
  int32_t m_pos[3] = {0, 0, 0}; // visual position, world units
  float m_centre[3] = {0, 0, 0}; // state box centre turned by the object's orientation, world units
  int32_t m_halfExtent = 0; // half the state box's largest extent, world units
  int32_t m_scale = 100; // percent
  uint32_t m_colour = 0xFFFFFF; // colour modifier, 0x00RRGGBB
  // For the message of a skipped object: the entity's interned name, which
  // lives as long as the process (a pointer keeps the record small: a patch
  // reads thousands).
  const char* m_pEntityName = "";
};

#pragma pack(push, 1)
struct BillboardVertex
{
  int16_t m_pos[4]; // x, y from the patch corner and z, in 5-unit steps; w: fade start, metres
  int16_t m_corner[4]; // corner offset, world units; z, w 0
  uint8_t m_uvFade[4]; // atlas u, v in 1/256; fade band metres, low and high byte
  uint8_t m_colour[4]; // red, green, blue, 0
};
#pragma pack(pop)
static_assert(sizeof(BillboardVertex) == 24);

enum class BillboardPatchResult
{
  Kept, // too many objects: the old quads stay
  Empty, // nothing qualifies: the patch holds no quads
  NoRoom, // no gap in the buffer: the patch holds no quads this frame
  Built,
};

// Fade start and band in metres from a fade word; false when unset or the start is negative.
bool BillboardFadeRange(uint16_t uFadeWord, int32_t* pStart, int32_t* pBand);

// Where a rebuilt patch's vertices go: Lock(first quad, quads) gives the
// place of the first quad's vertices (null: the lock failed), Unlock ends it.
class IBillboardVertexTarget
{
public:
  virtual ~IBillboardVertexTarget() = default;
  virtual BillboardVertex* Lock(int32_t nFirstQuad, int32_t nQuads) = 0;
  virtual void Unlock() = 0;
};

// Rebuilds patch (x, y) whose minimum corner is (nMinX, nMinY): frees its
// quads, takes new ones and writes them through target. Objects of
// entities without a billboard value are named through onSkip.
BillboardPatchResult BuildBillboardPatch(BillboardQuadTable& table, int32_t x, int32_t y, int32_t nMinX,
                                         int32_t nMinY, const std::vector<BillboardSource>& objects,
                                         const BillboardLayout& layout, IBillboardVertexTarget& target,
                                         const std::function<void(const std::string&)>& onSkip = {});
// The same into pVertices, the whole buffer (4 vertices per quad).
BillboardPatchResult BuildBillboardPatch(BillboardQuadTable& table, int32_t x, int32_t y, int32_t nMinX,
                                         int32_t nMinY, const std::vector<BillboardSource>& objects,
                                         const BillboardLayout& layout, BillboardVertex* pVertices,
                                         const std::function<void(const std::string&)>& onSkip = {});

// The effect pass a view draws billboards with: deferred views pass 0 (the
// second deferred pass) or 1, shadow views pass 2; -1 for any other view.
int32_t BillboardPassForView(bool bDeferred, bool bShadow, bool bSecond);

} // namespace Vistra
