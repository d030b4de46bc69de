// libFuzzer target: a cursor's ".hotspot" side file on arbitrary bytes, read
// through the engine file system as the cursor reads it. The hotspot lies
// inside the decoded image and is the one its pixels give; the two-colour
// cursor's mask and colour bytes have the sizes the image asks for.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Corvel/fs/fsFacade.h"
#include "Corvel/fs/fsTrans.h"
#include "Corvel/fs/fsWinFS.h"
#include "Vistra/ui/uiCursor.h"
#include "Vistra/ui/uiImages.h"
#include "fuzzCommon.h"

namespace {

std::filesystem::path& Folder()
{
  static std::filesystem::path s_Dir;
  return s_Dir;
}

// A 5 x 3 TGA whose lit pixels average to (3, 1).
void WriteSeeds(const char* pDir)
{
  std::vector<uint8_t> tga(18, 0);
  tga[2] = 2; // uncompressed true colour
  tga[12] = 5;
  tga[14] = 3;
  tga[16] = 32;
  tga[17] = 0x28; // top-down, 8 alpha bits
  for (int i = 0; i < 15; ++i) {
    const bool bLit = i == 8 || i == 4 || i == 12;
    for (uint8_t c : {uint8_t(bLit ? 255 : 0), uint8_t(0), uint8_t(bLit ? 255 : 0), uint8_t(i < 5 ? 0 : 255)})
      tga.push_back(c);
  }
  FuzzCommon::WriteSeedBytes(pDir, "lit.tga", tga);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
  FuzzCommon::WriteSeedsIfAsked(&WriteSeeds);
  Folder() = FuzzCommon::MakeScratchFolder("fuzzCursorHotspot");
  Corvel::RCPtr<Corvel::IFileSystem> disk;
  if (Corvel::CreateWinFS(disk))
    abort();
  Corvel::FS::Init(Corvel::CreateTransFS((Folder().string() + "/").c_str(), disk));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
  FuzzCommon::WriteWholeFile((Folder() / "arrow.hotspot").c_str(), pData, uSize);
  uint32_t uX = 1, uY = 1;
  Vistra::GetCursorHotspot("arrow.tga", uX, uY);
  std::vector<uint32_t> pixels;
  int32_t nWidth = 0, nHeight = 0;
  if (!Vistra::UIL::DecodeImageArgb(pData, uSize, pixels, nWidth, nHeight) || nWidth <= 0 || nHeight <= 0) {
    if (uX != 0 || uY != 0)
      abort();
    return 0;
  }
  if (pixels.size() != size_t(nWidth) * size_t(nHeight))
    abort();
  uint32_t uOwnX = 0, uOwnY = 0;
  Vistra::FindHotspot(pixels.data(), nWidth, nHeight, uOwnX, uOwnY);
  if (uX != uOwnX || uY != uOwnY || uX >= uint32_t(nWidth) || uY >= uint32_t(nHeight))
    abort();
  std::vector<uint8_t> mask;
  if (Vistra::CreateAlphaMask(pixels.data(), nWidth, nHeight, mask) &&
      (mask.size() > 1024 || mask.size() != size_t(nWidth + 15) / 16 * 2 * size_t(nHeight)))
    abort();
  if (Vistra::PackRGB24(pixels.data(), nWidth, nHeight).size() != pixels.size() * 3)
    abort();
  return 0;
}
