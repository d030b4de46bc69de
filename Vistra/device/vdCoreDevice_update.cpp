// Texture updates from system memory: the source's dirty regions, level by
// level, into the destination's bytes and then its back-end storage.
#include <algorithm>
#include <cstring>

#include "Vistra/device/vdCoreDevice.h"
#include "Vistra/device/vdFormats.h"
#include "Vistra/device/vdObjects.h"

namespace Vistra::vd3d {

namespace {

// A level-0 region at a level: scaled down and widened to whole texels (to
// whole blocks for DXT), inside the level.
RECT RegionAtLevel(const RECT& r, uint32_t uLevel, const D3DSURFACE_DESC& level, bool bBlock)
{
  // Left and top round down, right and bottom round up, so a partly touched texel is included. At
  // level 2 a span of 5 to 10 becomes 1 to 3, and for blocks 0 to 4. The clamp comes last, as
  // rounding up can pass the edge of a small level.
  RECT out{r.left >> uLevel, r.top >> uLevel, (r.right + (1 << uLevel) - 1) >> uLevel,
           (r.bottom + (1 << uLevel) - 1) >> uLevel};
  if (bBlock) {
    out.left &= ~3;
    out.top &= ~3;
    out.right = (out.right + 3) & ~3;
    out.bottom = (out.bottom + 3) & ~3;
  }
  out.right = std::min(out.right, int32_t(level.Width));
  out.bottom = std::min(out.bottom, int32_t(level.Height));
  return out;
}

// Works in rows of texels or of 4x4 blocks; a block region must start on a multiple of 4. Top 4
// and bottom 10 give block row 1 and (6 + 3) / 4 = 2 rows. Each surface keeps its own pitch, so
// rows are copied one at a time.
void CopyRegion(Surface& from, Surface& to, const RECT& r, const FormatInfo& info)
{
  uint32_t uRow0 = info.bBlock ? uint32_t(r.top) / 4 : uint32_t(r.top);
  uint32_t uRows = info.bBlock ? (uint32_t(r.bottom - r.top) + 3) / 4 : uint32_t(r.bottom - r.top);
  uint32_t uColumn = info.bBlock ? uint32_t(r.left) / 4 : uint32_t(r.left);
  uint32_t uBytes = (info.bBlock ? (uint32_t(r.right - r.left) + 3) / 4 : uint32_t(r.right - r.left)) * info.uBlockBytes;
  for (uint32_t y = uRow0; y < uRow0 + uRows; ++y)
    std::memcpy(to.Bytes().data() + size_t(y) * to.Pitch() + size_t(uColumn) * info.uBlockBytes,
                from.Bytes().data() + size_t(y) * from.Pitch() + size_t(uColumn) * info.uBlockBytes, uBytes);
}

} // namespace

HRESULT CoreDevice::UpdateTexture(IDirect3DBaseTexture9* pSource, IDirect3DBaseTexture9* pDest)
{
  AssertRenderThread();
  Texture* pFrom = pSource ? Texture::From(pSource) : nullptr;
  Texture* pTo = pDest ? Texture::From(pDest) : nullptr;
  if (!pFrom || !pTo || pFrom == pTo || pFrom->FaceCount() != pTo->FaceCount() ||
      pFrom->IsVolume() != pTo->IsVolume() || pFrom->TopDepth() != pTo->TopDepth())
    return D3DERR_INVALIDCALL;
  const D3DSURFACE_DESC &a = pFrom->TopDesc(), &b = pTo->TopDesc();
  const FormatInfo* pInfo = FindFormat(a.Format);
  // The source may have more levels than the destination but not fewer. With equal top sizes,
  // levels of the same number match.
  if (a.Pool != D3DPOOL_SYSTEMMEM || b.Pool == D3DPOOL_SYSTEMMEM || b.Pool == D3DPOOL_SCRATCH ||
      a.Format != b.Format || a.Width != b.Width || a.Height != b.Height ||
      pFrom->GetLevelCount() < pTo->GetLevelCount() || !pInfo || pInfo->uBlockBytes == 0)
    return D3DERR_INVALIDCALL;
  // All levels are checked before anything is copied, so a refused call leaves the destination and
  // the dirty list as they were.
  for (uint32_t uFace = 0; uFace < pTo->FaceCount(); ++uFace) {
    for (uint32_t uLevel = 0; uLevel < pTo->GetLevelCount(); ++uLevel) {
      if (pFrom->Level(uLevel, uFace)->IsLocked() || pTo->Level(uLevel, uFace)->IsLocked())
        return D3DERR_INVALIDCALL;
    }
  }
  if (pTo->IsVolume()) {
    UpdateVolume(*pFrom, *pTo);
    return S_OK;
  }
  for (const Texture::FaceRect& dirty : pFrom->m_Dirty) {
    for (uint32_t uLevel = 0; uLevel < pTo->GetLevelCount(); ++uLevel) {
      Surface& to = *pTo->Level(uLevel, dirty.uFace);
      RECT r = RegionAtLevel(dirty.rect, uLevel, to.Desc(), pInfo->bBlock);
      // Odd sizes can leave nothing at a level: column 4 of a width of 5 maps to 2 to 3 at level
      // 1, which is only 2 wide.
      if (r.right <= r.left || r.bottom <= r.top)
        continue;
      CopyRegion(*pFrom->Level(uLevel, dirty.uFace), to, r, *pInfo);
      to.m_bUndefined = false;
      // Must follow the copy, as it hands on the bytes just written.
      OnUnlocked(to, r, 0);
    }
  }
  // Cleared once every level has been copied. Another update copies only what is marked dirty
  // after this one, whichever destination it names.
  pFrom->m_Dirty.clear();
  return S_OK;
}

} // namespace Vistra::vd3d
