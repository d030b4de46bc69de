// Brush patterns: the folder listing, the grey reduction of TGA and DDS
// images (decoded on the CPU, no device needed) and the tiled sampling.
#include "Pelgin/editor/edBrushPattern.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Corvel/core/crDebug.h"
#include "Corvel/core/crText.h"
#include "Corvel/fs/fsFacade.h"
#include "Pelgin/game/gameConsole.h"
#include "Vistra/device/vdBlocks.h"
#include "Vistra/device/vdDds.h"
#include "Vistra/device/vdFormats.h"
#include "Vistra/device/vdImage.h"

namespace vd3d = Vistra::vd3d;

namespace EDIT {

// Loads grey brush images and samples them as endlessly repeating patterns. The folder walk
// gathers paths, which are sorted, and each path becomes one record: the file is read into memory,
// decoded to RGBA and averaged to one byte a pixel. Loading functions return null on success and a
// reason text on failure. A failed load leaves the record with no pixels and zero sizes, which
// sampling answers with 255, so callers can keep such a record in the list.
const char kBrushPatternFolder[] = "Common/UI/Editor/TerrainBrushes";

namespace {

// No pattern a designer paints with comes near these.
constexpr uint32_t kMaxPatternFileBytes = 64u << 20;
// Bounds either side before the grey buffer is allocated; at the limit it takes 8192 x 8192 =
// 67,108,864 bytes.
constexpr uint32_t kMaxPatternSide = 8192;
constexpr int kMaxFolderDepth = 16;

// Appends to out without clearing it, so several masks can share one vector. The first folder has
// depth 0 and folders down to depth 16 are listed; deeper ones are skipped silently, as is a
// missing folder.
void ListFolder(const char* pFolder, const char* pPattern, std::vector<std::string>& out, int nDepth)
{
  Corvel::RCPtr<Corvel::FS::IEnum> entry;
  if (nDepth > kMaxFolderDepth || !Corvel::FS::Exists(pFolder) || Corvel::FS::FindFirst(entry, pFolder) || !entry)
    return;
  while (entry->IsValid()) {
    if (entry->GetAttributes() & Corvel::FS::ATTR_DIRECTORY) {
      // Skips "." and "..", which would send the walk round in circles, and with them every folder
      // whose name starts with a dot.
      if (entry->GetName()[0] != '.')
        ListFolder(std::string(entry->GetPath()).c_str(), pPattern, out, nDepth + 1);
    } else if (Corvel::WildcardMatch(entry->GetName(), pPattern)) {
      out.emplace_back(entry->GetPath());
    }
    if (entry->Next())
      break;
  }
}

bool DecodeDds(const uint8_t* pData, size_t uSize, vd3d::ImageRGBA& image)
{
  vd3d::DdsHead head;
  if (!vd3d::ParseDdsHead(pData, uSize, head) || head.uWidth == 0 || head.uHeight == 0 ||
      head.uWidth > kMaxPatternSide || head.uHeight > kMaxPatternSide)
    return false;
  vd3d::D3DFORMAT format = vd3d::DdsTexelFormat(head);
  const vd3d::FormatInfo* pInfo = vd3d::FindFormat(format);
  uint64_t uBytes = vd3d::DdsLevelBytes(format, head.uWidth, head.uHeight);
  // The first level must lie wholly behind the header, or the decoder would read past the buffer.
  // A non-zero size also keeps the row pitch below meaningful.
  if (!pInfo || uBytes == 0 || uBytes > uSize - vd3d::kDdsHeadBytes)
    return false;
  // Block formats store rows of 4 x 4 blocks, so a height of 6 gives (6 + 3) / 4 = 2 stored rows.
  // The pitch is the level's bytes divided by these rows.
  uint32_t uRows = pInfo->bBlock ? (head.uHeight + 3) / 4 : head.uHeight;
  return vd3d::LevelToImage(format, head.uWidth, head.uHeight, pData + vd3d::kDdsHeadBytes,
                            uint32_t(uBytes / uRows), image);
}

} // namespace

const char* BrushPattern::Decode(const uint8_t* pData, size_t uSize)
{
  // Cleared first, so that every early return leaves an empty pattern and not the previous image.
  pixels.clear();
  width = height = 0;
  vd3d::ImageRGBA image;
  std::string why;
  uint32_t uChannels = 0;
  // The signature alone picks the decoder: a DDS file that fails to decode is not tried as another
  // format.
  bool bDds = uSize >= 4 && std::memcmp(pData, "DDS ", 4) == 0;
  if (bDds ? !DecodeDds(pData, uSize, image) : !vd3d::DecodeImage(pData, uSize, &image, &uChannels, &why))
    return "not an image the editor reads";
  if (image.uWidth == 0 || image.uHeight == 0 || image.uWidth > kMaxPatternSide || image.uHeight > kMaxPatternSide)
    return "image size out of range";
  pixels.resize(size_t(image.uWidth) * image.uHeight);
  const uint8_t* s = image.pixels.data();
  // A plain average, rounded down, with alpha ignored: (255, 128, 0) gives 383 / 3 = 127.
  for (size_t i = 0; i < pixels.size(); ++i, s += 4)
    pixels[i] = uint8_t((uint32_t(s[0]) + s[1] + s[2]) / 3);
  width = image.uWidth;
  height = image.uHeight;
  return nullptr;
}

const char* BrushPattern::Load(const char* pPath)
{
  pixels.clear();
  width = height = 0;
  Corvel::RCPtr<Corvel::IBlock> block;
  if (Corvel::ErrorCategory e = Corvel::FS::Open(block, pPath, Corvel::FS::OPEN_READ | Corvel::FS::OPEN_SHARE_READ))
    return e;
  if (!block)
    return "no file";
  uint32_t uSize = block->GetSize();
  // Checked before the buffer is allocated, so an oversized file costs no memory.
  if (uSize > kMaxPatternFileBytes)
    return "file too large";
  std::vector<uint8_t> data(uSize);
  if (uSize == 0)
    return "empty file";
  if (Corvel::ErrorCategory e = block->Read(0, data.data(), uSize))
    return e;
  return Decode(data.data(), data.size());
}

int32_t BrushPattern::Sample(int32_t x, int32_t y) const
{
  if (pixels.empty() || width == 0 || height == 0)
    return 255;
  // The position is turned and divided by the scale, so a larger scale enlarges the pattern: at
  // angle 0 and scale 2, x = 3 reads u = 1.5, halfway between columns 1 and 2.
  float a = angle * 3.14159265f / 180.0f, s = 1.0f / scale;
  float fx = float(x), fy = float(y);
  float u = (fy * std::sin(a) + fx * std::cos(a)) * s;
  float v = (fy * std::cos(a) - fx * std::sin(a)) * s;
  float fu0 = std::floor(u), fv0 = std::floor(v);
  // Written as negated comparisons so that NaN fails too. A scale of 0 yields infinity or NaN
  // here, and converting those to int64_t below would be undefined.
  if (!(std::fabs(fu0) < 1e15f) || !(std::fabs(fv0) < 1e15f))
    return 255;
  float fu = u - fu0, fv = v - fv0;
  // Positive modulo: for power-of-two sizes the same as masking, and sound for the rest.
  auto wrap = [](int64_t i, uint32_t n) {
    // The remainder takes the sign of i, so -1 with n = 5 gives -1 and becomes 4, the last column.
    int64_t m = i % int64_t(n);
    return uint32_t(m < 0 ? m + n : m);
  };
  int64_t iu = int64_t(fu0), iv = int64_t(fv0);
  uint32_t c0 = wrap(iu, width), c1 = wrap(iu + 1, width);
  uint32_t r0 = wrap(iv, height), r1 = wrap(iv + 1, height);
  auto p = [&](uint32_t r, uint32_t c) { return float(pixels[size_t(r) * width + c]); };
  // Blends along the columns in both rows, then between the rows. The neighbours wrap as well, so
  // the last column blends into the first and the tiles join.
  float f = (p(r0, c1) * fu + p(r0, c0) * (1 - fu)) * (1 - fv) + (p(r1, c1) * fu + p(r1, c0) * (1 - fu)) * fv;
  return int32_t(f);
}

std::vector<std::string> ListBrushPatterns(const char* pFolder)
{
  std::vector<std::string> paths;
  ListFolder(pFolder, "*.tga", paths, 0);
  ListFolder(pFolder, "*.dds", paths, 0);
  std::sort(paths.begin(), paths.end());
  auto it = std::find_if(paths.begin(), paths.end(), [](const std::string& s) {
    const char* pName = Corvel::GetFileNamePart(s.c_str());
    return pName && Corvel::CompareNoCase(pName, "default.dds") == 0;
  });
  // Rotating only the range up to the match keeps the others in order: a, b, default, d becomes
  // default, a, b, d.
  if (it != paths.end())
    std::rotate(paths.begin(), it, it + 1);
  return paths;
}

void LoadBrushPatterns(BrushPatternList& list, const char* pFolder)
{
  std::string names;
  for (const std::string& path : ListBrushPatterns(pFolder)) {
    auto pPattern = std::make_unique<BrushPattern>();
    if (pPattern->Load(path.c_str()))
      CR_PRINT_ERROR(Corvel::g_chDebug, "Error loading brush patern %s", path.c_str());
    // A pattern that failed is kept too, so list positions follow the sorted files. The logged
    // number is the size after this push, hence counted from 1.
    list.push_back(std::move(pPattern));
    names += (names.empty() ? "" : ", ") + std::to_string(list.size()) + " " + Corvel::GetFileNamePart(path.c_str());
  }
  if (!list.empty())
    Pelgin::ConsoleLog(("Editor brush patterns: " + names).c_str());
}

} // namespace EDIT
