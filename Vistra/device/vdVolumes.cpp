// Volume textures: creation, box locks of a level (all of its slices live in
// one surface's bytes, slice after slice), dirty boxes and updates from a
// system-memory volume.
#include <algorithm>
#include <cstring>

#include "Vistra/device/vdCoreDevice.h"
#include "Vistra/device/vdFormats.h"
#include "Vistra/device/vdObjects.h"

namespace Vistra::vd3d {

namespace {

// GL's smallest guaranteed 3D texture side is 2048; nothing here needs more.
constexpr uint32_t kMaxVolumeSide = 2048;

// Boxes are half open: the right, bottom and back ends lie one past the last texel. An empty or
// reversed box is refused, and with unsigned values the upper checks then bound the near ends too.
bool BoxInside(const D3DBOX& b, uint32_t uWidth, uint32_t uHeight, uint32_t uDepth)
{
  return b.Left < b.Right && b.Top < b.Bottom && b.Front < b.Back && b.Right <= uWidth && b.Bottom <= uHeight &&
         b.Back <= uDepth;
}

// D3DBOX orders its members left, top, right, bottom, front, back, which is why a zero sits
// between height and depth.
D3DBOX WholeBox(const Surface& level)
{
  return {0, 0, level.Desc().Width, level.Desc().Height, 0, level.Depth()};
}

} // namespace

HRESULT CoreDevice::CreateVolumeTexture(UINT uWidth, UINT uHeight, UINT uDepth, UINT uLevels, DWORD uUsage,
                                        D3DFORMAT format, D3DPOOL pool, IDirect3DVolumeTexture9** ppVolume, void*)
{
  if (!ppVolume)
    return D3DERR_INVALIDCALL;
  *ppVolume = nullptr;
  const FormatInfo* pInfo = FindFormat(format);
  // GL has no 3D storage for DXT blocks, and a volume is never drawn into.
  bool bPlain = pInfo && !pInfo->bBlock && pInfo->uDepthBits == 0 && pInfo->uBlockBytes > 0;
  // The smaller of the device's own limit and the constant holds for every side, depth included.
  uint32_t uLimit = std::min(m_Config.maxTextureSize, kMaxVolumeSide);
  if (!bPlain || uDepth == 0 || uWidth > uLimit || uHeight > uLimit || uDepth > uLimit ||
      (uUsage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)))
    return D3DERR_INVALIDCALL;
  Texture* pTexture = nullptr;
  // The depth goes in as the last argument. The result is handed on as it comes, and without a
  // texture the caller's pointer stays null.
  HRESULT hr = MakeTexture(uWidth, uHeight, 1, uLevels, uUsage, format, pool, &pTexture, uDepth);
  if (pTexture)
    *ppVolume = static_cast<IDirect3DVolumeTexture9*>(pTexture->Interface());
  return hr;
}

// Hands out a pointer straight into the level's bytes and, for a writing lock, notes the touched
// box on the container. The refusals all come before any state changes, so a failed call leaves no
// lock behind.
HRESULT Surface::LockBox(D3DLOCKED_BOX* pLocked, const D3DBOX* pBox, DWORD uFlags)
{
  // A default-pool level can be locked only when it was made dynamic; the other pools need no such
  // flag.
  bool bCanLock = m_Desc.Pool != D3DPOOL_DEFAULT || (m_Desc.Usage & D3DUSAGE_DYNAMIC);
  // A level holds one lock at a time, so a second call fails until UnlockBox.
  if (!pLocked || m_bLocked || !bCanLock || !m_pContainer || !m_pContainer->IsVolume())
    return D3DERR_INVALIDCALL;
  D3DBOX b = pBox ? *pBox : WholeBox(*this);
  if (!BoxInside(b, m_Desc.Width, m_Desc.Height, m_uDepth))
    return D3DERR_INVALIDCALL;
  const FormatInfo* pInfo = FindFormat(m_Desc.Format);
  m_Device.OnLocking(*this);
  pLocked->RowPitch = int32_t(Pitch());
  pLocked->SlicePitch = int32_t(SliceBytes());
  // The pointer is the box's first texel, while the pitches stay those of the whole level. With
  // 4-byte texels, a pitch of 32 and 256 bytes a slice, front 1, top 2, left 3 starts at 256 + 64
  // + 12 = 332.
  pLocked->pBits = Bytes().data() + size_t(b.Front) * SliceBytes() + size_t(b.Top) * Pitch() +
                   size_t(b.Left) * pInfo->uBlockBytes;
  if (!(uFlags & (D3DLOCK_NO_DIRTY_UPDATE | D3DLOCK_READONLY))) {
    uint32_t uTopDepth = m_pContainer->TopDepth();
    const D3DSURFACE_DESC& top = m_pContainer->TopDesc();
    // Dirty boxes are kept in level-0 texels, so the box is scaled up by the level. The clamp
    // matters where a short side has stopped at 1: on a 4-wide volume, level 3 is 1 wide and 1 <<
    // 3 gives 8, cut back to 4.
    RECT dirty{int32_t(b.Left << m_uLevel), int32_t(b.Top << m_uLevel),
               std::min(int32_t(b.Right << m_uLevel), int32_t(top.Width)),
               std::min(int32_t(b.Bottom << m_uLevel), int32_t(top.Height))};
    m_pContainer->m_Dirty.push_back({0, dirty, b.Front << m_uLevel, std::min(b.Back << m_uLevel, uTopDepth)});
  }
  m_bLocked = true;
  // UnlockBox gets no box or flags of its own, so both are remembered from here.
  m_LockBox = b;
  m_uLockFlags = uFlags;
  return S_OK;
}

HRESULT Surface::UnlockBox()
{
  if (!m_bLocked || !m_pContainer || !m_pContainer->IsVolume())
    return D3DERR_INVALIDCALL;
  m_bLocked = false;
  // Only a lock that could write passes its box to the device, using the level's own texels rather
  // than level-0 ones.
  if (!(m_uLockFlags & D3DLOCK_READONLY))
    m_Device.OnBoxUnlocked(*this, m_LockBox);
  return S_OK;
}

VolumeTexture::VolumeTexture(Texture& texture) : m_Texture(texture)
{
  // One Volume stands for each level, in level order, so an index here is also the index into the
  // texture's levels.
  for (uint32_t i = 0; i < texture.GetLevelCount(); ++i)
    m_Levels.push_back(std::make_unique<Volume>(*texture.Level(i)));
}

VolumeTexture::~VolumeTexture() = default;

HRESULT VolumeTexture::GetLevelDesc(UINT uLevel, D3DVOLUME_DESC* pDesc)
{
  if (uLevel >= m_Levels.size())
    return D3DERR_INVALIDCALL;
  return m_Levels[uLevel]->GetDesc(pDesc);
}

HRESULT VolumeTexture::GetVolumeLevel(UINT uLevel, IDirect3DVolume9** ppVolume)
{
  if (!ppVolume || uLevel >= m_Levels.size())
    return D3DERR_INVALIDCALL;
  // The Volume belongs to m_Levels and not to the caller, so the reference handed out is counted
  // on the texture.
  m_Texture.AddExternal();
  *ppVolume = m_Levels[uLevel].get();
  return S_OK;
}

HRESULT VolumeTexture::LockBox(UINT uLevel, D3DLOCKED_BOX* pLocked, const D3DBOX* pBox, DWORD uFlags)
{
  Surface* pLevel = m_Texture.Level(uLevel);
  return pLevel ? pLevel->LockBox(pLocked, pBox, uFlags) : D3DERR_INVALIDCALL;
}

HRESULT VolumeTexture::UnlockBox(UINT uLevel)
{
  Surface* pLevel = m_Texture.Level(uLevel);
  return pLevel ? pLevel->UnlockBox() : D3DERR_INVALIDCALL;
}

// Adds to the same list that writing locks fill; the boxes gather there until UpdateVolume copies
// from this texture and clears them.
HRESULT VolumeTexture::AddDirtyBox(const D3DBOX* pBox)
{
  Surface& top = *m_Texture.Level(0);
  D3DBOX b = pBox ? *pBox : WholeBox(top);
  if (!BoxInside(b, top.Desc().Width, top.Desc().Height, top.Depth()))
    return D3DERR_INVALIDCALL;
  m_Texture.m_Dirty.push_back({0, RECT{int32_t(b.Left), int32_t(b.Top), int32_t(b.Right), int32_t(b.Bottom)},
                               b.Front, b.Back});
  return S_OK;
}

HRESULT Volume::GetDesc(D3DVOLUME_DESC* pDesc)
{
  if (!pDesc)
    return D3DERR_INVALIDCALL;
  // The surface description has no depth, so that one value comes from the level itself.
  const D3DSURFACE_DESC& d = m_Level.Desc();
  pDesc->Format = d.Format;
  pDesc->Type = D3DRTYPE_VOLUME;
  pDesc->Usage = d.Usage;
  pDesc->Pool = d.Pool;
  pDesc->Width = d.Width;
  pDesc->Height = d.Height;
  pDesc->Depth = m_Level.Depth();
  return S_OK;
}

namespace {

// A dirty level-0 box at a level: scaled down and widened to whole texels.
D3DBOX DirtyBoxAtLevel(const Texture::FaceRect& dirty, const Surface& level, uint32_t uLevel)
{
  auto down = [uLevel](uint32_t v) { return v >> uLevel; };
  // Rounds up so that a partly touched texel is included: columns 3 to 5 of level 0 become 1 to 3
  // at level 1.
  auto up = [uLevel](uint32_t v) { return (v + (1u << uLevel) - 1) >> uLevel; };
  D3DBOX b{down(uint32_t(dirty.rect.left)), down(uint32_t(dirty.rect.top)), up(uint32_t(dirty.rect.right)),
           up(uint32_t(dirty.rect.bottom)), down(dirty.uFront), up(dirty.uBack)};
  // Rounding up can pass the end of an odd side: a 5-wide volume has 2 columns at level 1, but 5
  // rounds up to 3.
  b.Right = std::min(b.Right, level.Desc().Width);
  b.Bottom = std::min(b.Bottom, level.Desc().Height);
  b.Back = std::min(b.Back, level.Depth());
  return b;
}

// The rows of the box, slice by slice, from one level into another of the same shape.
void CopyBox(Surface& from, Surface& to, const D3DBOX& b, uint32_t uTexelBytes)
{
  size_t uRowBytes = size_t(b.Right - b.Left) * uTexelBytes;
  for (uint32_t z = b.Front; z < b.Back; ++z) {
    for (uint32_t y = b.Top; y < b.Bottom; ++y) {
      // One offset serves both sides, so the two levels must have equal pitch and slice size.
      size_t uAt = size_t(z) * from.SliceBytes() + size_t(y) * from.Pitch() + size_t(b.Left) * uTexelBytes;
      std::memcpy(to.Bytes().data() + uAt, from.Bytes().data() + uAt, uRowBytes);
    }
  }
}

} // namespace

// UpdateTexture's volume half: the callers have checked pool, format and size.
void CoreDevice::UpdateVolume(Texture& from, Texture& to)
{
  // The format lookup is not tested because CreateVolumeTexture refuses a format without an entry.
  uint32_t uTexelBytes = FindFormat(to.TopDesc().Format)->uBlockBytes;
  for (const Texture::FaceRect& dirty : from.m_Dirty) {
    // The count comes from the target, so the source needs at least as many levels.
    for (uint32_t uLevel = 0; uLevel < to.GetLevelCount(); ++uLevel) {
      Surface& target = *to.Level(uLevel);
      D3DBOX b = DirtyBoxAtLevel(dirty, target, uLevel);
      // Clamping can leave nothing: column 4 of a 5-wide volume becomes 2 to 3 at level 1, cut to
      // 2 to 2.
      if (b.Right <= b.Left || b.Bottom <= b.Top || b.Back <= b.Front)
        continue;
      CopyBox(*from.Level(uLevel), target, b, uTexelBytes);
      // Reports the copy just as a writing unlock would, so the device hears of both kinds of
      // change by one path.
      OnBoxUnlocked(target, b);
    }
  }
  // Cleared only after every box has gone to each level. A second update with no new dirty boxes
  // copies nothing.
  from.m_Dirty.clear();
}

} // namespace Vistra::vd3d
