// The UI atlas: placing new images and texts with the packer, repacking when
// it is full or after a reset, and uploading the pixels that changed from the
// system-memory master to the video copy.
#include <algorithm>
#include <cstring>
#include <numeric>

#include "Corvel/core/crChannels.h"
#include "Corvel/core/crDebug.h"
#include "Vistra/device/vdDevice.h"
#include "Vistra/render/reDeviceInfo.h"
#include "Vistra/render/reRenderDevice.h"
#include "Vistra/ui/uiAtlasData.h"
#include "Vistra/ui/uiText.h"
#include "Vistra/ui/uiLayerData.h"

namespace Vistra::UIL {

using namespace vd3d;

namespace {

using Guard = std::lock_guard<std::recursive_mutex>;

constexpr int32_t kReservedOwner = 0x12345678;

int32_t ImageOwner(const AtlasData& a, int32_t nImage)
{
  return int32_t(uint32_t(a.nOwnerBase) + uint32_t(nImage));
}

// The master locked whole; pixels addressed by row.
struct MasterLock
{
  IDirect3DTexture9* pMaster;
  D3DLOCKED_RECT locked{};
  bool bLocked = false;
  explicit MasterLock(IDirect3DTexture9* p) : pMaster(p)
  {
    bLocked = p && p->LockRect(0, &locked, nullptr, 0) == S_OK;
  }
  ~MasterLock()
  {
    if (bLocked)
      pMaster->UnlockRect(0);
  }
  uint32_t* Row(int32_t y) const
  {
    return reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + size_t(locked.Pitch) * size_t(y));
  }
};

void MarkDirty(IDirect3DTexture9* pMaster, int32_t x, int32_t y, int32_t w, int32_t h)
{
  RECT r{x, y, x + w, y + h};
  pMaster->AddDirtyRect(&r);
}

// Copies w x h ARGB pixels into the master at (x, y), clipped to the master.
void WriteMaster(IDirect3DTexture9* pMaster, int32_t x, int32_t y, const uint32_t* pSrc, int32_t nSrcPitch, int32_t w,
                 int32_t h)
{
  if (!pMaster || w <= 0 || h <= 0)
    return;
  int32_t nAW = 1, nAH = 1;
  GetAtlasSize(nAW, nAH);
  w = std::min(w, nAW - x);
  h = std::min(h, nAH - y);
  if (x < 0 || y < 0 || w <= 0 || h <= 0)
    return;
  MasterLock lock(pMaster);
  if (!lock.bLocked)
    return;
  for (int32_t r = 0; r < h; ++r)
    std::memcpy(lock.Row(y + r) + x, pSrc + size_t(r) * size_t(nSrcPitch), size_t(w) * 4);
  MarkDirty(pMaster, x, y, w, h);
}

IDirect3DTexture9* CreateOwnTexture(int32_t w, int32_t h)
{
  IDirect3DDevice9* pDevice = Data().pDevice;
  IDirect3DTexture9* pTexture = nullptr;
  if (!pDevice || w <= 0 || h <= 0 ||
      pDevice->CreateTexture(UINT(w), UINT(h), 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &pTexture, nullptr) != S_OK)
    return nullptr;
  return pTexture;
}

bool FillTexture(IDirect3DTexture9* pTexture, const std::vector<uint32_t>& pixels, int32_t w, int32_t h)
{
  D3DLOCKED_RECT locked;
  if (pTexture->LockRect(0, &locked, nullptr, 0) != S_OK)
    return false;
  for (int32_t y = 0; y < h; ++y)
    std::memcpy(static_cast<uint8_t*>(locked.pBits) + size_t(locked.Pitch) * size_t(y),
                pixels.data() + size_t(y) * size_t(w), size_t(w) * 4);
  pTexture->UnlockRect(0);
  return true;
}

// The image's own texture from its file bytes; false when there is no device
// or the bytes do not decode to the size the probe gave.
bool MakeOwnTexture(ImageRecord& r)
{
  if (r.data.empty()) {
    int32_t w = 0, h = 0;
    if (!LoadImageFile(r.name.c_str(), w, h, r.data))
      return false;
  }
  std::vector<uint32_t> pixels;
  int32_t w = 0, h = 0;
  IDirect3DTexture9* pTexture = CreateOwnTexture(r.nWidth, r.nHeight);
  if (!pTexture)
    return false;
  if (DecodeImageArgb(r.data.data(), r.data.size(), pixels, w, h) && w == r.nWidth && h == r.nHeight)
    FillTexture(pTexture, pixels, w, h);
  std::vector<uint8_t>().swap(r.data);
  if (r.pTexture) // placed again after a refetch: the old one goes
    r.pTexture->Release();
  r.pTexture = pTexture;
  r.nNode = -1;
  return true;
}

void ReleaseOwn(IDirect3DTexture9*& p)
{
  if (p)
    p->Release();
  p = nullptr;
}

void ResetPacker(AtlasData& a)
{
  a.pPacker->Reset();
  a.pPacker->Insert(3, 3, kReservedOwner);
}

// Drops the images no command shows (the white one is fetched again after)
// and rewrites the commands' image indexes.
void CompactImages(LayerData& d, AtlasData& a)
{
  std::vector<bool> used(a.images.size(), false);
  auto mark = [&](int32_t n) {
    if (n >= 0 && size_t(n) < used.size())
      used[size_t(n)] = true;
  };
  for (const Command& c : d.commands) {
    if (c.m_nKind == kImage)
      mark(c.m_nIndex);
    if (c.m_nSecondTex >= 0 && size_t(c.m_nSecondTex) < d.seconds.size() && !d.seconds[size_t(c.m_nSecondTex)].m_bEngineTexture)
      mark(d.seconds[size_t(c.m_nSecondTex)].m_nImage);
  }
  std::vector<int32_t> remap(a.images.size(), -1);
  std::vector<ImageRecord> kept;
  std::vector<int32_t> keptOld;
  for (size_t i = 0; i < a.images.size(); ++i) {
    if (!used[i]) {
      ReleaseOwn(a.images[i].pTexture);
      continue;
    }
    remap[i] = int32_t(kept.size());
    keptOld.push_back(a.oldPlacements.size() > i ? a.oldPlacements[i] : -1);
    kept.push_back(std::move(a.images[i]));
  }
  a.images = std::move(kept);
  a.oldPlacements = std::move(keptOld);
  auto rewrite = [&](int32_t& n) { n = n >= 0 && size_t(n) < remap.size() ? remap[size_t(n)] : -1; };
  for (Command& c : d.commands)
    if (c.m_nKind == kImage)
      rewrite(c.m_nIndex);
  for (SecondTexture& s : d.seconds)
    if (!s.m_bEngineTexture)
      rewrite(s.m_nImage);
  a.imageMap.clear();
  for (size_t i = 0; i < a.images.size(); ++i)
    a.imageMap[a.images[i].name] = int32_t(i);
}

void CompactTexts(LayerData& d, AtlasData& a)
{
  std::vector<bool> used(a.texts.size(), false);
  for (const Command& c : d.commands)
    if (c.m_nKind == kText && c.m_nIndex >= 0 && size_t(c.m_nIndex) < used.size())
      used[size_t(c.m_nIndex)] = true;
  std::vector<int32_t> remap(a.texts.size(), -1);
  std::vector<TextRecord> kept;
  for (size_t i = 0; i < a.texts.size(); ++i) {
    ReleaseOwn(a.texts[i].pTexture);
    a.texts[i].pieces.clear();
    if (!used[i])
      continue;
    remap[i] = int32_t(kept.size());
    kept.push_back(std::move(a.texts[i]));
  }
  a.texts = std::move(kept);
  for (Command& c : d.commands)
    if (c.m_nKind == kText)
      c.m_nIndex = c.m_nIndex >= 0 && size_t(c.m_nIndex) < remap.size() ? remap[size_t(c.m_nIndex)] : -1;
  a.textMap.clear();
  for (size_t i = 0; i < a.texts.size(); ++i)
    if (!a.texts[i].key.empty())
      a.textMap[a.texts[i].key] = int32_t(i);
}

// Image indexes from nFirst on, largest area first; equal areas keep index order.
std::vector<int32_t> ByArea(const AtlasData& a, size_t uFirst)
{
  std::vector<int32_t> order(a.images.size() - std::min(uFirst, a.images.size()));
  std::iota(order.begin(), order.end(), int32_t(uFirst));
  std::stable_sort(order.begin(), order.end(),
                   [&](int32_t l, int32_t r) { return a.images[size_t(l)].nArea > a.images[size_t(r)].nArea; });
  return order;
}

// Places what is new; false when the atlas is full and must be repacked.
bool PlaceNew(AtlasData& a)
{
  for (int32_t n : ByArea(a, a.uPlacedImages))
    if (!PlaceImage(n, false))
      return false;
  for (size_t t = a.uPlacedTexts; t < a.texts.size(); ++t) {
    if (!PlaceText(int32_t(t), false)) {
      for (size_t k = a.uPlacedTexts; k < a.texts.size(); ++k)
        a.texts[k].pieces.clear();
      return false;
    }
  }
  return true;
}

void Repack(LayerData& d, AtlasData& a, bool bAnyPlaced)
{
  a.oldBoxes.clear();
  for (int32_t n = 0; n < a.pPacker->GetNodeCount(); ++n)
    a.oldBoxes.push_back(GetAtlasBox(n));
  a.oldPlacements.assign(a.images.size(), -1);
  if (bAnyPlaced)
    for (size_t i = 0; i < a.images.size(); ++i)
      a.oldPlacements[i] = a.images[i].nNode;
  ResetPacker(a);
  CompactImages(d, a);
  d.nWhiteImage = GetImage(kWhiteImage);
  a.oldPlacements.resize(a.images.size(), -1);
  for (int32_t n : ByArea(a, 0)) {
    ImageRecord& r = a.images[size_t(n)];
    r.nNode = -1;
    ReleaseOwn(r.pTexture);
    PlaceImage(n, true);
  }
  CompactTexts(d, a);
  for (size_t t = 0; t < a.texts.size(); ++t)
    PlaceText(int32_t(t), true);
}

// Writes a text's pixels to its pieces (or its own texture).
void RasterizeText(AtlasData& a, size_t t)
{
  TextRecord& r = a.texts[t];
  // A text record is drawn from its font each time it is placed; the atlas keeps the pixels.
  const std::vector<uint32_t> drawn = r.text.empty() ? std::vector<uint32_t>() : RenderTextPixels(r);
  const std::vector<uint32_t>& pixels = r.text.empty() ? r.pixels : drawn;
  if (pixels.size() < size_t(std::max(0, r.nWidth)) * size_t(std::max(0, r.nHeight)))
    return;
  if (r.pTexture) {
    FillTexture(r.pTexture, pixels, r.nWidth, r.nHeight);
    return;
  }
  int32_t nColumn = 0;
  for (int32_t nNode : r.pieces) {
    const RectPacker::Node& node = a.pPacker->GetNode(nNode);
    int32_t w = std::min(node.w - 1, r.nWidth - nColumn);
    WriteMaster(Data().pMaster, node.x, node.y, pixels.data() + nColumn, r.nWidth, w, r.nHeight);
    nColumn += w;
  }
}

void CopyFromBackup(const Corvel::Box& old, int32_t nNode, const std::vector<uint32_t>& backup, int32_t nPitch)
{
  const RectPacker::Node& node = Atlas().pPacker->GetNode(nNode);
  int32_t nAW = 1, nAH = 1;
  GetAtlasSize(nAW, nAH);
  int32_t w = node.w - 1, h = node.h - 1;
  if (old.min.x < 0 || old.min.y < 0 || old.min.x + w > nAW || old.min.y + h > nAH)
    return;
  WriteMaster(Data().pMaster, node.x, node.y, backup.data() + size_t(old.min.y) * size_t(nPitch) + size_t(old.min.x),
              nPitch, w, h);
}

// Decodes an image's file bytes into its node of the master.
void UploadImage(AtlasData& a, size_t i, const std::vector<uint32_t>& backup, int32_t nPitch)
{
  ImageRecord& r = a.images[i];
  if (r.data.empty()) {
    bool bNoOld = a.oldPlacements.size() <= i || a.oldPlacements[i] == -1;
    int32_t w = 0, h = 0;
    if (bNoOld && !LoadImageFile(r.name.c_str(), w, h, r.data))
      return;
    if (r.data.empty()) {
      int32_t nOld = a.oldPlacements[i];
      if (nOld >= 0 && size_t(nOld) < a.oldBoxes.size() && !backup.empty())
        CopyFromBackup(a.oldBoxes[size_t(nOld)], r.nNode, backup, nPitch);
      return;
    }
  }
  std::vector<uint32_t> pixels;
  int32_t w = 0, h = 0;
  const RectPacker::Node& node = a.pPacker->GetNode(r.nNode);
  if (DecodeImageArgb(r.data.data(), r.data.size(), pixels, w, h))
    WriteMaster(Data().pMaster, node.x, node.y, pixels.data(), w, std::min(w, r.nWidth), std::min(h, r.nHeight));
  std::vector<uint8_t>().swap(r.data);
}

// The master's content before a repack; empty when it cannot be kept.
std::vector<uint32_t> BackupAndClear(IDirect3DTexture9* pMaster, int32_t nW, int32_t nH)
{
  std::vector<uint32_t> backup;
  MasterLock lock(pMaster);
  if (!lock.bLocked)
    return backup;
  try {
    backup.resize(size_t(nW) * size_t(nH));
  } catch (const std::bad_alloc&) {
    backup.clear();
  }
  for (int32_t y = 0; y < nH; ++y) {
    if (!backup.empty())
      std::memcpy(backup.data() + size_t(y) * size_t(nW), lock.Row(y), size_t(nW) * 4);
    std::memset(lock.Row(y), 0, size_t(nW) * 4);
  }
  for (int32_t y = 0; y < std::min(2, nH); ++y)
    for (int32_t x = 0; x < std::min(2, nW); ++x)
      lock.Row(y)[x] = 0xFFFFFFFFu;
  return backup;
}

} // namespace

Corvel::Box ApplyAnimationFrame(const Corvel::Box& box, const FrameAnim& anim)
{
  int32_t nCols = std::max<int32_t>(1, anim.m_nColumns), nRows = std::max<int32_t>(1, anim.m_nRows);
  Corvel::Point size = box.Size();
  int32_t w = size.x / nCols, h = size.y / nRows;
  int32_t nFrame = std::max<int32_t>(0, anim.m_nFrame);
  Corvel::Point min(box.min.x + (nFrame % nCols) * w, box.min.y + (nFrame / nCols) * h);
  return Corvel::Box(min, Corvel::Point(min.x + w, min.y + h));
}

Corvel::Box GetAtlasSourceBox(const Command& c)
{
  LayerData& d = Data();
  AtlasData& a = Atlas();
  if (c.m_nIndex < 0 || size_t(c.m_nIndex) >= a.images.size() || !a.pPacker)
    return Corvel::Box();
  const ImageRecord& r = a.images[size_t(c.m_nIndex)];
  Corvel::Point o = r.nNode >= 0 ? a.pPacker->GetPosition(r.nNode) : Corvel::Point(0, 0);
  Corvel::Box box = c.m_src.IsEmpty()
                        ? Corvel::Box(Corvel::Point(o.x, o.y), Corvel::Point(o.x + r.nWidth, o.y + r.nHeight))
                        : Corvel::Box(Corvel::Point(o.x + c.m_src.min.x, o.y + c.m_src.min.y),
                                      Corvel::Point(o.x + c.m_src.max.x, o.y + c.m_src.max.y));
  if (c.m_nAnim >= 0 && size_t(c.m_nAnim) < d.anims.size())
    box = ApplyAnimationFrame(box, d.anims[size_t(c.m_nAnim)]);
  return box;
}

RectPacker* GetPacker() { return Atlas().pPacker.get(); }

void ReleaseDroppedTextures(AtlasData& a)
{
  for (IDirect3DTexture9* p : a.dropped)
    p->Release();
  a.dropped.clear();
}

Corvel::Box GetAtlasBox(int32_t nNode)
{
  const RectPacker::Node& n = Atlas().pPacker->GetNode(nNode);
  return Corvel::Box(Corvel::Point(n.x, n.y, Corvel::InvalidZ),
                     Corvel::Point(n.x + n.w - 1, n.y + n.h - 1, Corvel::InvalidZ));
}

int32_t GetImageCacheUsage()
{
  Guard guard(Data().lock);
  const RectPacker* p = Atlas().pPacker.get();
  if (!p || p->GetTotalArea() <= 0)
    return 0;
  return int32_t(int64_t(p->GetUsedArea()) * 100 / p->GetTotalArea());
}

bool GetImageOrigin(int32_t nImage, int32_t& nX, int32_t& nY)
{
  AtlasData& a = Atlas();
  if (nImage < 0 || size_t(nImage) >= a.images.size() || a.images[size_t(nImage)].nNode < 0 || !a.pPacker)
    return false;
  Corvel::Point p = a.pPacker->GetPosition(a.images[size_t(nImage)].nNode);
  nX = p.x;
  nY = p.y;
  return true;
}

bool PlaceImage(int32_t nImage, bool bForce)
{
  AtlasData& a = Atlas();
  Guard guard(Data().lock);
  if (nImage < 0 || size_t(nImage) >= a.images.size() || !a.pPacker)
    return false;
  ImageRecord& r = a.images[size_t(nImage)];
  int32_t nAW = 1, nAH = 1;
  GetAtlasSize(nAW, nAH);
  bool bTooBig = r.nWidth > nAW / 2 || r.nHeight > nAH / 2;
  if (!bTooBig) {
    int32_t nNode = a.pPacker->Insert(r.nWidth + 1, r.nHeight + 1, ImageOwner(a, nImage));
    if (nNode != -1) {
      r.nNode = nNode;
      return true;
    }
  }
  if (!bTooBig && !bForce)
    return false;
  return MakeOwnTexture(r);
}

bool PlaceText(int32_t nText, bool bForce)
{
  AtlasData& a = Atlas();
  Guard guard(Data().lock);
  if (nText < 0 || size_t(nText) >= a.texts.size() || !a.pPacker)
    return false;
  TextRecord& r = a.texts[size_t(nText)];
  r.pieces.clear();
  if (r.nWidth <= kTextStrip) {
    int32_t nNode = a.pPacker->Insert(r.nWidth + 1, r.nHeight + 1, nText);
    if (nNode != -1) {
      r.pieces.push_back(nNode);
      ReleaseOwn(r.pTexture);
      return true;
    }
  }
  std::vector<Corvel::Point> strips;
  for (int32_t x = 0; x < r.nWidth; x += kTextStrip)
    strips.emplace_back(std::min(kTextStrip, r.nWidth - x) + 1, r.nHeight + 1);
  if (a.pPacker->CanFitAll(strips)) {
    for (const Corvel::Point& s : strips)
      r.pieces.push_back(a.pPacker->Insert(s.x, s.y, nText));
    ReleaseOwn(r.pTexture);
    return true;
  }
  if (!bForce)
    return false;
  if (!r.pTexture)
    r.pTexture = CreateOwnTexture(r.nWidth, r.nHeight);
  return true;
}

namespace {

// The video copy; false (with the message) when it cannot be made.
bool CreateAtlasTexture(LayerData& d)
{
  int32_t nAW = 1, nAH = 1;
  GetAtlasSize(nAW, nAH);
  HRESULT hr = d.pDevice ? d.pDevice->CreateTexture(UINT(nAW), UINT(nAH), 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8,
                                                    D3DPOOL_DEFAULT, &d.pAtlas, nullptr)
                         : D3DERR_INVALIDCALL;
  if (hr == S_OK)
    return true;
  d.pAtlas = nullptr;
  LogD3DError(hr, "Unable to create a texture for image placement!");
  return false;
}

// Writes the pixels of what was placed now (everything after a repack) into the master.
void UploadPlaced(LayerData& d, AtlasData& a, bool bRepack, const std::vector<uint32_t>& backup)
{
  int32_t nAW = 1, nAH = 1;
  GetAtlasSize(nAW, nAH);
  for (size_t t = bRepack ? 0 : a.uPlacedTexts; t < a.texts.size(); ++t)
    RasterizeText(a, t);
  for (size_t i = bRepack ? 0 : a.uPlacedImages; i < a.images.size(); ++i)
    if (a.images[i].nNode >= 0)
      UploadImage(a, i, backup, nAW);
  a.uPlacedImages = a.images.size();
  a.uPlacedTexts = a.texts.size();
  if (d.pMaster)
    d.pDevice->UpdateTexture(d.pMaster, d.pAtlas);
}

} // namespace

void UpdateAtlas()
{
  LayerData& d = Data();
  AtlasData& a = Atlas();
  Guard guard(d.lock);
  ReleaseDroppedTextures(a);
  if (!d.bDirty || !a.pPacker)
    return;
  if (d.bAtlasStale) {
    OnDeviceLost(); // a flush: the video copy goes, the next steps repack
    d.bAtlasStale = false;
  }
  a.oldPlacements.clear();
  bool bAnyPlaced = a.uPlacedImages > 0 || a.uPlacedTexts > 0;
  bool bRepack = !d.pAtlas || !PlaceNew(a);
  if (bRepack)
    Repack(d, a, bAnyPlaced);
  bool bCreated = !d.pAtlas;
  if (bCreated && !CreateAtlasTexture(d))
    return;
  std::vector<uint32_t> backup;
  if (bRepack && (bCreated || bAnyPlaced) && d.pMaster) {
    int32_t nAW = 1, nAH = 1;
    GetAtlasSize(nAW, nAH);
    backup = BackupAndClear(d.pMaster, nAW, nAH);
    if (backup.empty()) { // every image is read from its file again
      a.oldPlacements.clear();
      a.uPlacedImages = 0;
    }
    d.pMaster->AddDirtyRect(nullptr);
  }
  UploadPlaced(d, a, bRepack, backup);
}

void InitImages()
{
  LayerData& d = Data();
  AtlasData& a = Atlas();
  Guard guard(d.lock);
  int32_t nAW = 1, nAH = 1;
  GetAtlasSize(nAW, nAH);
  a.pPacker = std::make_unique<RectPacker>();
  a.pPacker->Init(Corvel::Box(Corvel::Point(0, 0, Corvel::InvalidZ), Corvel::Point(nAW, nAH, Corvel::InvalidZ)));
  a.nOwnerBase = kImageOwnerBase;
  a.uPlacedImages = a.uPlacedTexts = 0;
  d.nWhiteImage = GetImage(kWhiteImage);
}

void DoneImages()
{
  Guard guard(Data().lock);
  FlushImageCaches();
  ReleaseDroppedTextures(Atlas());
  Atlas().pPacker.reset();
  Atlas().uFileReads = 0;
}

void ImagesDeviceLost()
{
  Guard guard(Data().lock);
  Atlas().uPlacedImages = 0;
  Atlas().uPlacedTexts = 0;
}

} // namespace Vistra::UIL
