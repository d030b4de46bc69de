// Device objects: counts, locks and descriptions.
#include "Vistra/device/vdObjects.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "Corvel/core/crChannels.h"
#include "Corvel/core/crDebug.h"
#include "Vistra/device/vdBuffers.h"
#include "Vistra/device/vdCoreDevice.h"
#include "Vistra/device/vdFormats.h"
#include "Vistra/device/vdStates.h"

namespace Vistra::vd3d {

namespace {

// Implements the lifetime, locking and description of device objects. A DeviceObject counts
// outside references and binds separately, and asks the device to destroy it once both are zero
// and it is not busy. A surface inside a texture forwards its counts to that texture, so the
// levels live as long as their container. Locks pass from a texture or cube face down to the
// level's Surface, which tells the device and notes dirty areas in the container. DeviceState
// binds what its slots point to, and a StateBlock holds its own bound copy of such a state.
bool RectInside(const RECT& r, uint32_t uWidth, uint32_t uHeight)
{
  return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom && uint32_t(r.right) <= uWidth &&
         uint32_t(r.bottom) <= uHeight;
}

// DXT locks address whole blocks: edges on the 4-texel grid or on the surface's edge.
bool RectOnBlockGrid(const RECT& r, uint32_t uWidth, uint32_t uHeight)
{
  // On a surface 10 wide, right may be 4, 8 or 10, since the last block is cut by the edge.
  return r.left % 4 == 0 && r.top % 4 == 0 && (r.right % 4 == 0 || uint32_t(r.right) == uWidth) &&
         (r.bottom % 4 == 0 || uint32_t(r.bottom) == uHeight);
}

} // namespace

DeviceObject::DeviceObject(CoreDevice& device, const char* pKind, bool bDefaultClass)
    : m_Device(device), m_pKind(pKind), m_uSerial(device.NextSerial(pKind)), m_bDefaultClass(bDefaultClass)
{
}

std::string DeviceObject::Name() const { return m_pKind + std::to_string(m_uSerial); }

DWORD DeviceObject::ReleaseExternal()
{
  assert(m_nExternal > 0 && "released more often than referenced");
  if (m_nExternal <= 0)
    return 0;
  // The count is copied first because the next call may destroy this object.
  DWORD uLeft = DWORD(--m_nExternal);
  DestroyIfUnused();
  return uLeft;
}

void DeviceObject::Unbind()
{
  assert(m_nBinds > 0);
  if (m_nBinds > 0)
    --m_nBinds;
  // May destroy this object, so no member may be used after it.
  DestroyIfUnused();
}

void DeviceObject::DestroyIfUnused()
{
  if (m_nExternal == 0 && m_nBinds == 0 && !IsBusy())
    m_Device.Destroy(*this);
}

Surface::Surface(CoreDevice& device, const D3DSURFACE_DESC& desc, bool bLockable, Texture* pContainer,
                 uint32_t uLevel, uint32_t uFace)
    : DeviceObject(device, "surf", desc.Pool == D3DPOOL_DEFAULT), m_Desc(desc), m_bLockable(bLockable),
      m_pContainer(pContainer), m_uLevel(uLevel), m_uFace(uFace)
{
}

// A surface without a container owns itself; a texture level answers with its texture, which holds
// the counts for all its levels.
DeviceObject& Surface::Owner() { return m_pContainer ? static_cast<DeviceObject&>(*m_pContainer) : *this; }

DWORD Surface::AddRef() { return Owner().AddExternal(); }

DWORD Surface::Release() { return Owner().ReleaseExternal(); }

HRESULT Surface::GetDesc(D3DSURFACE_DESC* pDesc)
{
  if (!pDesc)
    return D3DERR_INVALIDCALL;
  *pDesc = m_Desc;
  return S_OK;
}

bool Surface::IsDepth() const
{
  const FormatInfo* pInfo = FindFormat(m_Desc.Format);
  return pInfo && pInfo->uDepthBits != 0;
}

// Storage is made on first use, zeroed, and a fill left by SetFill is carried out here, so code
// that needs the texels must come through this method.
std::vector<uint8_t>& Surface::Bytes()
{
  if (m_Bytes.empty())
    m_Bytes.assign(size_t(SliceBytes() * m_uDepth), 0);
  if (m_uFillBytes != 0) {
    // The first row texel by texel, the others copied from it.
    const size_t uPitch = Pitch(), uRows = uPitch ? m_Bytes.size() / uPitch : 0;
    uint8_t* pFirst = m_Bytes.data();
    // Stops at the last whole texel: a pitch of 10 with 4-byte texels writes at 0 and 4 and leaves
    // the last 2 bytes alone.
    for (size_t x = 0; x + m_uFillBytes <= uPitch; x += m_uFillBytes)
      std::memcpy(pFirst + x, m_FillTexel, m_uFillBytes);
    for (size_t y = 1; y < uRows; ++y)
      std::memcpy(pFirst + y * uPitch, pFirst, uPitch);
    // Cleared so that the next call does not overwrite what callers have written since.
    m_uFillBytes = 0;
  }
  return m_Bytes;
}

// Only remembers the texel; Bytes() spreads it later over the whole surface, replacing earlier
// contents. The texel must fit m_FillTexel and the surface must have a single slice.
void Surface::SetFill(const uint8_t* pTexel, uint32_t uTexelBytes)
{
  assert(uTexelBytes != 0 && uTexelBytes <= sizeof(m_FillTexel) && m_uDepth == 1);
  std::memcpy(m_FillTexel, pTexel, uTexelBytes);
  m_uFillBytes = uTexelBytes;
}

uint64_t Surface::SliceBytes() const { return LevelBytes(m_Desc.Format, m_Desc.Width, m_Desc.Height); }

uint32_t Surface::Pitch() const { return RowPitch(m_Desc.Format, m_Desc.Width); }

std::string Surface::Describe() const
{
  return Name() + " " + std::to_string(m_Desc.Width) + "x" + std::to_string(m_Desc.Height) + " " +
         FormatName(m_Desc.Format) + " " + PoolName(m_Desc.Pool);
}

HRESULT Surface::LockRect(D3DLOCKED_RECT* pLocked, const RECT* pRect, DWORD uFlags)
{
  // Texture levels are created with m_bLockable false, so in the default pool they need dynamic
  // usage to be locked.
  bool bCanLock = m_Desc.Pool != D3DPOOL_DEFAULT || m_bLockable || (m_Desc.Usage & D3DUSAGE_DYNAMIC);
  bool bVolume = m_pContainer && m_pContainer->IsVolume();
  // One lock at a time: a second is refused until UnlockRect, even for a separate rectangle.
  if (!pLocked || bVolume || m_bLocked || !bCanLock || IsDepth() || m_Desc.MultiSampleType != D3DMULTISAMPLE_NONE)
    return D3DERR_INVALIDCALL;
  RECT r = pRect ? *pRect : RECT{0, 0, int32_t(m_Desc.Width), int32_t(m_Desc.Height)};
  if (!RectInside(r, m_Desc.Width, m_Desc.Height))
    return D3DERR_INVALIDCALL;
  const FormatInfo* pInfo = FindFormat(m_Desc.Format);
  if (!pInfo || pInfo->uBlockBytes == 0)
    return D3DERR_INVALIDCALL;
  if (pInfo->bBlock && !RectOnBlockGrid(r, m_Desc.Width, m_Desc.Height))
    return D3DERR_INVALIDCALL;
  // Comes after every check, so a refused lock never reaches the device, and before the pointer is
  // taken from Bytes().
  m_Device.OnLocking(*this);
  // Block formats are addressed in blocks: top 8 and left 4 are row 2 and column 1, which with a
  // pitch of 32 and 8-byte blocks is byte 72.
  uint32_t uRow = pInfo->bBlock ? uint32_t(r.top) / 4 : uint32_t(r.top);
  uint32_t uColumn = pInfo->bBlock ? uint32_t(r.left) / 4 : uint32_t(r.left);
  pLocked->Pitch = int32_t(Pitch());
  pLocked->pBits = Bytes().data() + size_t(uRow) * Pitch() + size_t(uColumn) * pInfo->uBlockBytes;
  if (m_pContainer && !(uFlags & (D3DLOCK_NO_DIRTY_UPDATE | D3DLOCK_READONLY))) {
    const D3DSURFACE_DESC& top = m_pContainer->TopDesc();
    // Dirty areas are kept in top-level texels: at level 2, texels 1 to 3 become 4 to 12. The
    // clamp is for levels held at one texel: under a top 4 wide, level 3 would give 8.
    RECT dirty{r.left << m_uLevel, r.top << m_uLevel, std::min(r.right << m_uLevel, int32_t(top.Width)),
               std::min(r.bottom << m_uLevel, int32_t(top.Height))};
    m_pContainer->m_Dirty.push_back({m_uFace, dirty});
  }
  m_bLocked = true;
  // Kept for UnlockRect, which passes the rectangle and flags on to the device.
  m_LockRect = r;
  m_uLockFlags = uFlags;
  return S_OK;
}

HRESULT Surface::UnlockRect()
{
  if (!m_bLocked)
    return D3DERR_INVALIDCALL;
  m_bLocked = false;
  // A read-only lock changes nothing, so the device is not told and m_bUndefined stays as it is.
  if (!(m_uLockFlags & D3DLOCK_READONLY)) {
    m_bUndefined = false;
    m_Device.OnUnlocked(*this, m_LockRect, m_uLockFlags);
  }
  return S_OK;
}

Texture::Texture(CoreDevice& device, const D3DSURFACE_DESC& top, uint32_t uLevels, uint32_t uFaces,
                 uint32_t uDepth)
    : DeviceObject(device, uFaces == 6 ? "cube" : uDepth > 0 ? "vol" : "tex", top.Pool == D3DPOOL_DEFAULT),
      m_uLevels(uLevels), m_uFaces(uFaces)
{
  // Levels are stored face by face, so face f, level i sits at f * uLevels + i. Sizes halve but
  // stop at 1: 8x2 goes to 4x1, 2x1, 1x1.
  for (uint32_t f = 0; f < uFaces; ++f) {
    for (uint32_t i = 0; i < uLevels; ++i) {
      D3DSURFACE_DESC desc = top;
      desc.Width = std::max(1u, top.Width >> i);
      desc.Height = std::max(1u, top.Height >> i);
      m_Levels.push_back(std::make_unique<Surface>(device, desc, false, this, i, f));
      // A uDepth of 0 marks a texture that is not a volume; its levels still get a depth of 1.
      m_Levels.back()->SetDepth(std::max(1u, uDepth >> i));
    }
  }
  if (uFaces == 6)
    m_pCube = std::make_unique<CubeTexture>(*this);
  if (uDepth > 0)
    m_pVolume = std::make_unique<VolumeTexture>(*this);
}

Texture::~Texture() = default;

// Cubes and volumes are handed out as separate wrapper objects, so a pointer from here must go
// back through From and not be cast to Texture.
IDirect3DBaseTexture9* Texture::Interface()
{
  if (m_pCube)
    return m_pCube.get();
  if (m_pVolume)
    return m_pVolume.get();
  return this;
}

Texture* Texture::From(IDirect3DBaseTexture9* p)
{
  if (auto* pCube = dynamic_cast<CubeTexture*>(p))
    return &pCube->Owner();
  if (auto* pVolume = dynamic_cast<VolumeTexture*>(p))
    return &pVolume->Owner();
  // Whatever is not a wrapper is taken to be a Texture; a null pointer fails both casts above and
  // comes back null.
  return static_cast<Texture*>(p);
}

std::string Texture::Describe() const
{
  const D3DSURFACE_DESC& d = TopDesc();
  std::string depth = IsVolume() ? std::string("x").append(std::to_string(TopDepth())) : "";
  return Name() + " " + std::to_string(d.Width) + "x" + std::to_string(d.Height) + depth + " L" +
         std::to_string(m_uLevels) + " " + FormatName(d.Format) + " " + PoolName(d.Pool);
}

HRESULT Texture::GetLevelDesc(UINT uLevel, D3DSURFACE_DESC* pDesc)
{
  Surface* pLevel = Level(uLevel);
  return pLevel ? pLevel->GetDesc(pDesc) : D3DERR_INVALIDCALL;
}

HRESULT Texture::GetSurfaceLevel(UINT uLevel, IDirect3DSurface9** ppSurface)
{
  // Cube faces are reached through GetCubeMapSurface instead.
  Surface* pLevel = IsCube() || IsVolume() ? nullptr : Level(uLevel);
  if (!ppSurface || !pLevel)
    return D3DERR_INVALIDCALL;
  // The reference goes to the texture, because releasing the surface releases its owner.
  AddExternal();
  *ppSurface = pLevel;
  return S_OK;
}

HRESULT Texture::LockRect(UINT uLevel, D3DLOCKED_RECT* pLocked, const RECT* pRect, DWORD uFlags)
{
  Surface* pLevel = Level(uLevel);
  return pLevel ? pLevel->LockRect(pLocked, pRect, uFlags) : D3DERR_INVALIDCALL;
}

HRESULT Texture::AddDirtyRect(const RECT* pRect) { return AddFaceDirtyRect(0, pRect); }

HRESULT Texture::AddFaceDirtyRect(uint32_t uFace, const RECT* pRect)
{
  const D3DSURFACE_DESC& d = TopDesc();
  RECT whole{0, 0, int32_t(d.Width), int32_t(d.Height)};
  if (uFace >= m_uFaces || (pRect && !RectInside(*pRect, d.Width, d.Height)))
    return D3DERR_INVALIDCALL;
  // A null rectangle marks the whole face, and the full depth is marked in either case.
  m_Dirty.push_back({uFace, pRect ? *pRect : whole, 0, TopDepth()});
  return S_OK;
}

HRESULT Texture::UnlockRect(UINT uLevel)
{
  Surface* pLevel = Level(uLevel);
  return pLevel ? pLevel->UnlockRect() : D3DERR_INVALIDCALL;
}

HRESULT CubeTexture::GetCubeMapSurface(D3DCUBEMAP_FACES face, UINT uLevel, IDirect3DSurface9** ppSurface)
{
  Surface* pLevel = m_Texture.Level(uLevel, face);
  if (!ppSurface || !pLevel)
    return D3DERR_INVALIDCALL;
  m_Texture.AddExternal();
  *ppSurface = pLevel;
  return S_OK;
}

HRESULT CubeTexture::LockRect(D3DCUBEMAP_FACES face, UINT uLevel, D3DLOCKED_RECT* pLocked, const RECT* pRect,
                              DWORD uFlags)
{
  Surface* pLevel = m_Texture.Level(uLevel, face);
  return pLevel ? pLevel->LockRect(pLocked, pRect, uFlags) : D3DERR_INVALIDCALL;
}

HRESULT CubeTexture::UnlockRect(D3DCUBEMAP_FACES face, UINT uLevel)
{
  Surface* pLevel = m_Texture.Level(uLevel, face);
  return pLevel ? pLevel->UnlockRect() : D3DERR_INVALIDCALL;
}

HRESULT Query::Issue(DWORD uFlags)
{
  if (uFlags != D3DISSUE_END)
    return D3DERR_INVALIDCALL;
  m_bIssued = true;
  // Each Issue restarts the countdown, even when an earlier one has not finished.
  m_uPollsLeft = m_Device.Config().eventQueryPolls;
  m_Device.OnQueryIssued(*this);
  return S_OK;
}

HRESULT Query::GetData(void* pData, DWORD uSize, DWORD)
{
  if (m_Device.Loss().IsLost())
    return D3DERR_DEVICELOST;
  // With 2 polls configured, two calls answer S_FALSE and the third is the first to ask the
  // device.
  if (m_bIssued && m_uPollsLeft > 0) {
    --m_uPollsLeft;
    return S_FALSE;
  }
  // A query that was never issued skips both waits and reports done.
  if (m_bIssued) {
    if (HRESULT hr = m_Device.PollQuery(*this); hr != S_OK)
      return hr;
  }
  // A null or too small buffer is left untouched, and the call still succeeds.
  if (pData && uSize >= sizeof(BOOL)) {
    BOOL bDone = 1;
    std::memcpy(pData, &bDone, sizeof bDone);
  }
  return S_OK;
}

HRESULT VertexDecl::GetDeclaration(D3DVERTEXELEMENT9* pElements, UINT* pCount)
{
  if (!pCount)
    return D3DERR_INVALIDCALL;
  // A null pElements asks for the count alone. *pCount is not read as a capacity, so the buffer
  // must hold all the elements.
  if (pElements)
    std::memcpy(pElements, m_Elements.data(), m_Elements.size() * sizeof(D3DVERTEXELEMENT9));
  *pCount = UINT(m_Elements.size());
  return S_OK;
}

// Surfaces bind their owner, so a texture level used as a target keeps the whole texture alive. An
// object in two slots is bound twice, matching the two unbinds in UnbindAll.
void DeviceState::BindAll()
{
  for (Surface* p : pTargets) {
    if (p)
      p->Owner().Bind();
  }
  if (pDepth)
    pDepth->Owner().Bind();
  for (Texture* p : pTextures) {
    if (p)
      p->Bind();
  }
  if (pDecl)
    pDecl->Bind();
  for (Shader* p : {pVS, pPS}) {
    if (p)
      p->Bind();
  }
  for (StreamSource& stream : streams) {
    if (stream.pBuffer)
      stream.pBuffer->Bind();
  }
  if (pIndices)
    pIndices->Bind();
}

void DeviceState::UnbindAll()
{
  // Unbinding may destroy an object: clear each slot before dropping its bind.
  auto drop = [](auto*& p, auto&& owner) {
    if (!p)
      return;
    // The owner has to be found while the slot still holds its pointer.
    DeviceObject& o = owner(p);
    p = nullptr;
    o.Unbind();
  };
  for (Surface*& p : pTargets)
    drop(p, [](Surface* s) -> DeviceObject& { return s->Owner(); });
  drop(pDepth, [](Surface* s) -> DeviceObject& { return s->Owner(); });
  for (Texture*& p : pTextures)
    drop(p, [](Texture* t) -> DeviceObject& { return *t; });
  drop(pDecl, [](VertexDecl* d) -> DeviceObject& { return *d; });
  drop(pVS, [](Shader* p) -> DeviceObject& { return *p; });
  drop(pPS, [](Shader* p) -> DeviceObject& { return *p; });
  for (StreamSource& stream : streams)
    drop(stream.pBuffer, [](DeviceVertexBuffer* p) -> DeviceObject& { return *p; });
  drop(pIndices, [](DeviceIndexBuffer* p) -> DeviceObject& { return *p; });
}

StateBlock::StateBlock(CoreDevice& device, const DeviceState& state)
    : DeviceObject(device, "sb", true), m_pState(std::make_unique<DeviceState>(state))
{
  // The copied state holds plain pointers; these binds keep their objects alive for as long as the
  // block holds them.
  m_pState->BindAll();
}

StateBlock::~StateBlock() { m_pState->UnbindAll(); }

HRESULT StateBlock::Capture()
{
  auto pNew = std::make_unique<DeviceState>(m_Device.State());
  // The new state is bound before the old one is dropped; otherwise an object in both, held only
  // by this block, would be destroyed in between.
  pNew->BindAll();
  m_pState->UnbindAll();
  m_pState = std::move(pNew);
  return S_OK;
}

HRESULT StateBlock::Apply()
{
  m_Device.ApplyState(*m_pState);
  return S_OK;
}

} // namespace Vistra::vd3d
