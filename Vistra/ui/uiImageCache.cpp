// The UI image cache: one record per lower-cased path, the file bytes kept
// until the atlas has decoded them, and the decoder the atlas uses.
#include <squish.h>

#include <algorithm>
#include <cstring>

#include "Corvel/fs/fsFacade.h"
#include "Vistra/device/vdDds.h"
#include "Vistra/device/vdFormats.h"
#include "Vistra/device/vdImage.h"
#include "Vistra/device/vdPixels.h"
#include "Vistra/ui/uiAtlasData.h"
#include "Vistra/ui/uiLayerData.h"

namespace Vistra::UIL {

namespace {

using Guard = std::lock_guard<std::recursive_mutex>;

// Image files are read whole; nothing a UI image needs comes near this.
constexpr uint32_t kMaxImageFileBytes = 256u << 20;
// Largest side the decoder and the atlas accept.
constexpr int32_t kMaxImageSide = 16384;

// A null name becomes the empty string, which FindOrLoadImage rejects. Unlike NormalName, this
// leaves backslashes alone, so the two slash styles make separate records.
std::string Lower(const char* p)
{
  std::string s(p ? p : "");
  for (char& c : s)
    c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The limit keeps width * height within 2^28, which fits the int32_t area. Unsigned sizes of 2^31
// and more turn negative in the callers' casts and fail the first tests.
bool SaneSize(int32_t w, int32_t h) { return w > 0 && h > 0 && w <= kMaxImageSide && h <= kMaxImageSide; }

// The caller may not be on the render thread: the texture waits in the
// dropped list for it.
void DropTexture(AtlasData& a, vd3d::IDirect3DTexture9*& p)
{
  if (p)
    a.dropped.push_back(p);
  // Clearing the caller's pointer keeps the same texture from being queued twice.
  p = nullptr;
}

// The top level of a DDS file as ARGB; DXT through libsquish, the rest texel by texel.
bool DecodeDds(const uint8_t* p, size_t uSize, std::vector<uint32_t>& pixels, int32_t& w, int32_t& h)
{
  vd3d::DdsHead head;
  if (!vd3d::ParseDdsHead(p, uSize, head) || !SaneSize(int32_t(head.uWidth), int32_t(head.uHeight)))
    return false;
  vd3d::D3DFORMAT format = vd3d::DdsTexelFormat(head);
  uint64_t uBytes = vd3d::DdsLevelBytes(format, head.uWidth, head.uHeight);
  // The level must fit in the bytes after the head, because the decoding below reads the texels
  // without further bounds checks.
  if (format == vd3d::D3DFMT_UNKNOWN || uBytes == 0 || uBytes > uSize - vd3d::kDdsHeadBytes)
    return false;
  w = int32_t(head.uWidth);
  h = int32_t(head.uHeight);
  pixels.assign(size_t(w) * size_t(h), 0);
  const uint8_t* pTexels = p + vd3d::kDdsHeadBytes;
  const vd3d::FormatInfo* pInfo = vd3d::FindFormat(format);
  if (pInfo && pInfo->bBlock) {
    // Block formats other than DXT1 and DXT5 are decoded as DXT3.
    int nFlags = format == vd3d::D3DFMT_DXT1 ? squish::kDxt1 : format == vd3d::D3DFMT_DXT5 ? squish::kDxt5 : squish::kDxt3;
    std::vector<uint8_t> rgba(pixels.size() * 4);
    squish::DecompressImage(rgba.data(), w, h, pTexels, nFlags);
    // libsquish writes bytes in the order R, G, B, A; they are repacked with alpha in the top
    // byte.
    for (size_t i = 0; i < pixels.size(); ++i)
      pixels[i] = uint32_t(rgba[i * 4 + 3]) << 24 | uint32_t(rgba[i * 4]) << 16 | uint32_t(rgba[i * 4 + 1]) << 8 |
                  rgba[i * 4 + 2];
    return true;
  }
  // Texel size from the level size: 64 x 32 texels in 8192 bytes are 4 bytes each.
  size_t uTexel = size_t(uBytes / (uint64_t(w) * uint64_t(h)));
  for (size_t i = 0; i < pixels.size(); ++i) {
    const uint8_t* t = pTexels + i * uTexel;
    vd3d::D3DCOLOR c = 0;
    // This format stores blue, green, red and no alpha, so the pixel is made opaque here.
    if (format == vd3d::D3DFMT_R8G8B8)
      c = 0xFF000000u | uint32_t(t[2]) << 16 | uint32_t(t[1]) << 8 | t[0];
    else if (!vd3d::DecodeColor(format, t, c))
      return false;
    pixels[i] = c;
  }
  return true;
}

} // namespace

// Built on first use. The cache functions that look up or change records hold the UI lock while
// they use it.
AtlasData& Atlas()
{
  static AtlasData s_Atlas;
  return s_Atlas;
}

// Tries the general image decoder's size reading first, then a DDS head. The outputs are written
// only on success.
bool ProbeImageSize(const uint8_t* pData, size_t uSize, int32_t& nWidth, int32_t& nHeight)
{
  uint32_t uW = 0, uH = 0;
  if (vd3d::ImageSizeInMemory(pData, uSize, &uW, &uH) && SaneSize(int32_t(uW), int32_t(uH))) {
    nWidth = int32_t(uW);
    nHeight = int32_t(uH);
    return true;
  }
  vd3d::DdsHead head;
  if (uSize >= vd3d::kDdsHeadBytes && vd3d::ParseDdsHead(pData, uSize, head) &&
      SaneSize(int32_t(head.uWidth), int32_t(head.uHeight))) {
    nWidth = int32_t(head.uWidth);
    nHeight = int32_t(head.uHeight);
    return true;
  }
  return false;
}

bool DecodeImageArgb(const uint8_t* pData, size_t uSize, std::vector<uint32_t>& pixels, int32_t& nWidth,
                     int32_t& nHeight)
{
  if (!pData)
    return false;
  // DDS files are told apart by their first four bytes; the rest goes to the general decoder.
  if (uSize >= 4 && std::memcmp(pData, "DDS ", 4) == 0)
    return DecodeDds(pData, uSize, pixels, nWidth, nHeight);
  vd3d::ImageRGBA image;
  uint32_t uChannels = 0;
  std::string why; // the decoder writes its reason on every failure
  if (!vd3d::DecodeImage(pData, uSize, &image, &uChannels, &why))
    return false;
  nWidth = int32_t(image.uWidth);
  nHeight = int32_t(image.uHeight);
  pixels.resize(size_t(image.uWidth) * image.uHeight);
  const uint8_t* s = image.pixels.data();
  // The bytes 10 20 30 FF (hex, R G B A) become FF102030.
  for (size_t i = 0; i < pixels.size(); ++i, s += 4)
    pixels[i] = uint32_t(s[3]) << 24 | uint32_t(s[0]) << 16 | uint32_t(s[1]) << 8 | s[2];
  return true;
}

// An empty file counts as read and gives empty data; LoadImageFile then turns it down if no size
// can be found in it.
bool ReadFile(const char* pPath, std::vector<uint8_t>& data)
{
  Corvel::RCPtr<Corvel::IBlock> block;
  if (Corvel::FS::Open(block, pPath, Corvel::FS::OPEN_READ | Corvel::FS::OPEN_SHARE_READ) || !block)
    return false;
  uint32_t uSize = block->GetSize();
  if (uSize > kMaxImageFileBytes)
    return false;
  data.resize(uSize);
  if (uSize && block->Read(0, data.data(), uSize)) {
    // Swapping with an empty vector releases the memory, which clear() would not promise.
    std::vector<uint8_t>().swap(data);
    return false;
  }
  ++Atlas().uFileReads;
  return true;
}

bool LoadImageFile(const char* pName, int32_t& nWidth, int32_t& nHeight, std::vector<uint8_t>& data)
{
  if (!Corvel::FS::Exists(pName) || !ReadFile(pName, data))
    return false;
  if (ProbeImageSize(data.data(), data.size(), nWidth, nHeight))
    return true;
  std::vector<uint8_t>().swap(data);
  return false;
}

// Expects a name already in lower case, since the map compares exactly. The index stays valid
// until FlushImageCaches, because records are otherwise only appended. A failed load leaves no
// record, so the next call tries the file again.
int32_t FindOrLoadImage(const std::string& lowerName)
{
  AtlasData& a = Atlas();
  Guard guard(Data().lock);
  if (lowerName.empty())
    return -1;
  auto it = a.imageMap.find(lowerName);
  if (it != a.imageMap.end())
    return it->second;
  ImageRecord r;
  if (!LoadImageFile(lowerName.c_str(), r.nWidth, r.nHeight, r.data))
    return -1;
  r.name = lowerName;
  r.nArea = r.nWidth * r.nHeight;
  // Taken before the push, when the size equals the position the new record will get.
  int32_t nIndex = int32_t(a.images.size());
  a.imageMap[lowerName] = nIndex;
  a.images.push_back(std::move(r));
  return nIndex;
}

int32_t GetImage(const char* pName) { return FindOrLoadImage(Lower(pName)); }

Corvel::Box MeasureImage(const char* pName)
{
  // Held across lookup and read: another thread's load could grow the vector and leave the
  // reference dangling.
  Guard guard(Data().lock);
  int32_t n = GetImage(pName);
  if (n < 0)
    return Corvel::Box();
  const ImageRecord& r = Atlas().images[size_t(n)];
  return Corvel::Box(Corvel::Point(0, 0), Corvel::Point(r.nWidth, r.nHeight));
}

// Puts another file behind an existing record and keeps its index, so draw commands that hold the
// index stay valid. False means only that the old name was not cached; if the new file fails to
// load, the record becomes 0 x 0 and the result is still true.
bool RefetchImage(const char* pOldName, const char* pNewName)
{
  AtlasData& a = Atlas();
  Guard guard(Data().lock);
  std::string oldName = Lower(pOldName), newName = Lower(pNewName);
  auto it = a.imageMap.find(oldName);
  if (it == a.imageMap.end())
    return false;
  int32_t nIndex = it->second;
  ImageRecord& r = a.images[size_t(nIndex)];
  int32_t w = 0, h = 0;
  std::vector<uint8_t> data;
  if (!LoadImageFile(newName.c_str(), w, h, data))
    w = h = 0;
  r.name = newName;
  r.nWidth = w;
  r.nHeight = h;
  r.nArea = w * h;
  r.data = std::move(data);
  // Erasing comes before inserting, so refetching under the same name keeps its entry; the other
  // way round would delete it.
  a.imageMap.erase(it);
  a.imageMap[newName] = nIndex;
  a.uPlacedImages = 0;
  Data().bDirty = true;
  return true;
}

bool HasImage(const char* pName)
{
  Guard guard(Data().lock);
  return Atlas().imageMap.count(Lower(pName)) != 0;
}

void OnTextureReloaded(const char* pName)
{
  Guard guard(Data().lock);
  // HasImage takes the UI lock a second time, which works because the mutex is recursive.
  if (!HasImage(pName))
    return;
  Atlas().uPlacedImages = 0;
  Data().bDirty = true;
}

uint64_t GetImageFileReads()
{
  Guard guard(Data().lock);
  return Atlas().uFileReads;
}

std::vector<ImageRecord> GetImageRecords()
{
  Guard guard(Data().lock);
  std::vector<ImageRecord> copy;
  for (const ImageRecord& r : Atlas().images) {
    ImageRecord c;
    c.name = r.name;
    c.nWidth = r.nWidth;
    c.nHeight = r.nHeight;
    c.nNode = r.nNode;
    c.pTexture = r.pTexture; // not owned by the copy
    c.nArea = r.nArea;
    // The copy gets zero bytes of the right length, so a reader can see whether file data is still
    // held without copying it.
    c.data.resize(r.data.size()); // the size only
    copy.push_back(std::move(c));
  }
  return copy;
}

int32_t GetImageCount()
{
  Guard guard(Data().lock);
  return int32_t(Atlas().images.size());
}

int32_t AddTextRecord(const TextRecord& record)
{
  Guard guard(Data().lock);
  AtlasData& a = Atlas();
  a.texts.push_back(record);
  // Placement belongs to the atlas, so nodes and a texture in the caller's record are not taken
  // over.
  a.texts.back().pieces.clear();
  a.texts.back().pTexture = nullptr;
  // A record without a key can be reached only by the returned index. A repeated key points to the
  // newest record.
  if (!record.key.empty())
    a.textMap[record.key] = int32_t(a.texts.size()) - 1;
  Data().bDirty = true;
  return int32_t(a.texts.size()) - 1;
}

std::vector<TextRecord> GetTextRecords()
{
  Guard guard(Data().lock);
  return Atlas().texts;
}

// Image and text indexes handed out before this call are void afterwards. Rebuild therefore
// empties the command list before calling it, and the renderers then fetch their images anew.
void FlushImageCaches()
{
  Guard guard(Data().lock);
  AtlasData& a = Atlas();
  // The textures are queued before the records are cleared, since the records hold the pointers
  // needed to release them.
  for (ImageRecord& r : a.images)
    DropTexture(a, r.pTexture);
  for (TextRecord& t : a.texts)
    DropTexture(a, t.pTexture);
  a.images.clear();
  a.imageMap.clear();
  a.texts.clear();
  a.textMap.clear();
  a.uPlacedImages = a.uPlacedTexts = 0;
  a.oldBoxes.clear();
  a.oldPlacements.clear();
  if (a.pPacker)
    a.pPacker->Reset();
  a.nOwnerBase = kImageOwnerBase;
  // The remembered index would otherwise point into the emptied array.
  Data().nWhiteImage = -1;
}

} // namespace Vistra::UIL
