// libFuzzer target: movie files opened from memory, every frame decoded in
// order into planes with padded pitches, then seeks to key frames and to
// frames picked by the input's last bytes.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Vistra/vmov/vmovMovie.h"
#include "fuzzCommon.h"
#include "tests/common/testMovies.h"

namespace {

void WriteSeed(const char* pDir, const std::string& name, const std::vector<uint8_t>& bytes)
{
  std::string path = std::string(pDir) + "/" + name;
  if (FILE* f = fopen(path.c_str(), "wb")) {
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
  }
}

void WriteSeeds(const char* pDir)
{
  vmov::SoundTrack mono{3, 8000, 1, std::vector<int16_t>(2000, 1234)};
  vmov::SoundTrack stereo{5, 8000, 2, std::vector<int16_t>(3000, -77)};
  WriteSeed(pDir, "plain.vmv", testmov::MakeMovie({32, 32, 5, 2, 15, false, {}}));
  WriteSeed(pDir, "alpha.vmv", testmov::MakeMovie({34, 18, 6, 4, 10, true, {}}));
  WriteSeed(pDir, "sound.vmv", testmov::MakeMovie({16, 16, 4, 3, 8, false, {mono, stereo}}));
  WriteSeed(pDir, "tiny.vmv", testmov::MakeMovie({2, 2, 3, 1, 1, true, {mono}}));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
  FuzzCommon::WriteSeedsIfAsked(&WriteSeeds);
  if (uSize > (1u << 20))
    return 0;
  vmov::Movie* pMovie = vmov::OpenMemory(pData, uSize, vmov::OPEN_OWN_BUFFERS);
  if (!pMovie)
    return 0;
  vmov::Summary summary;
  vmov::GetSummary(*pMovie, summary);
  // Large pictures only slow the search: their reads are the small ones'.
  if (uint64_t(summary.uWidth) * summary.uHeight <= (1u << 16) && summary.uFrames <= 4096) {
    testmov::Planes planes(*pMovie, 5);
    for (uint32_t n = 0; n < summary.uFrames; ++n, vmov::NextFrame(*pMovie)) {
      vmov::DoFrame(*pMovie);
      for (int32_t r = vmov::GetRects(*pMovie, 0), i = 0; i < r; ++i)
        if (pMovie->FrameRects[i].nLeft + pMovie->FrameRects[i].nWidth > int32_t(summary.uWidth))
          __builtin_trap();
    }
    uint32_t uPick = uSize >= 2 ? pData[uSize - 1] * 256u + pData[uSize - 2] : 1;
    for (uint32_t n : {uPick, summary.uFrames, 1u, uPick % (summary.uFrames + 2)}) {
      vmov::GetKeyFrame(*pMovie, n, 0);
      vmov::Goto(*pMovie, n, 0);
    }
  }
  vmov::Close(pMovie);
  return 0;
}
