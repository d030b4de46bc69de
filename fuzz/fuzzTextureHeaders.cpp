// libFuzzer target: the texture start-up files on arbitrary bytes: a DDS
// header name table (".hdrbin"), its header records (".headers") and an
// atlas folder's "index.bin", cut from the input by two 16-bit lengths. The
// header tables are loaded as the texture manager loads them, the atlas
// index into a fallback set whose atlases are then created and read; every
// entry is asked for its rectangle and size.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "Vistra/texture/txFallbackTextureSet.h"
#include "Vistra/texture/txTextureManager.h"
#include "common/testAtlasFiles.h"
#include "common/testTextureStore.h"
#include "fuzzCommon.h"

namespace {

constexpr const char* kList = "t/a.dds\nt/b.dds\nfb/atlas.dds\n";

// Two textures and an atlas with their headers, the atlas holding both.
void WriteSeeds(const char* pDir)
{
  FuzzCommon::WriteSeedBytes(
      pDir, "three",
      FuzzCommon::JoinThree(TestImages::MakeHeaderNames({"t/a.tga", "t/b.dds", "fb/atlas.dds"}, {0, 1, 2}),
                            TestImages::MakeHeaderData({TestImages::MakeDxt1Head(16), TestImages::MakeDxt1Head(32),
                                                         TestImages::MakeDxt1Head(64)}),
                            TestImages::MakeAtlasIndex({{"t/a.dds", "atlas.dds", {0, 0, 0.5f, 0.5f}},
                                                        {"t/b.dds", "atlas.dds", {0.5f, 0, 1, 0.5f}}})));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
  FuzzCommon::WriteSeedsIfAsked(&WriteSeeds);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
  std::vector<uint8_t> parts[3];
  if (!FuzzCommon::SplitThree(pData, uSize, parts))
    return 0;
  TestImages::ManagerFixture world;
  auto& files = world.files.files;
  files["texlst/t.lst"] = std::vector<uint8_t>(kList, kList + std::char_traits<char>::length(kList));
  files["materials/x.hdrbin"] = parts[0];
  files["materials/x.hdrbin.headers"] = parts[1];
  files["fb/index.bin"] = parts[2];
  world.manager.LoadTextureLists();
  // No more headers than whole records, besides loose files the names may
  // name (only the four above exist).
  const size_t uRecords = parts[1].size() >= 8 ? (parts[1].size() - 8) / 128 : 0;
  if (world.manager.Store().Headers().GetCount() > uRecords + files.size())
    abort();
  Vistra::FallbackTextureSet& set = world.manager.TextureSetAtlas();
  set.LoadIndex("fb/", 0);
  set.StartLoads();
  for (int i = 0; i < 4 && !set.PollLoads(); ++i) {
  }
  const int32_t nEntries = int32_t(set.GetEntryCount());
  for (int32_t h = -1; h <= nEntries; ++h) {
    int32_t nWidth = 0, nHeight = 0, nLevels = 0;
    set.GetRect(h);
    set.GetTextureSize(h, &nWidth, &nHeight, &nLevels);
    if (nWidth < 0 || nHeight < 0)
      abort();
  }
  set.ReleaseAll();
  return 0;
}
