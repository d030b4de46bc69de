// libFuzzer target: grass.bin read for a fixed 6 x 5 grid, then written
// back and read again. A file the reader takes must survive the round trip
// unchanged; one it refuses must leave every cell empty.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "Corvel/core/crStrID.h"
#include "Vistra/landscape/trGrass.h"
#include "fuzzCommon.h"

namespace {

using Vistra::Grass;

constexpr int32_t kWidth = 6, kHeight = 5;

void WriteSeeds(const char* pDir)
{
  Grass::Grid grid;
  grid.nWidth = kWidth;
  grid.nHeight = kHeight;
  grid.cells.resize(size_t(kWidth * kHeight));
  grid.names = {Corvel::StrID("Tuft"), Corvel::StrID("Clover7")};
  for (uint32_t i = 0; i < 3; ++i) {
    Grass::Record record;
    record.uType = i % 2;
    for (uint32_t k = 0; k <= i * 5; ++k)
      record.instances.push_back(Grass::Instance::FromWords(0x80000000u + k * 0x10101u, 0x80646464u));
    grid.cells[size_t(7 * i)].records.push_back(record);
    grid.cells[size_t(7 * i)].nMaxZ = int32_t(100 * i);
  }
  std::vector<uint8_t> bytes = Grass::Encode(grid);
  std::string path = std::string(pDir) + "/seed0";
  if (FILE* f = fopen(path.c_str(), "wb")) {
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
  }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
  FuzzCommon::WriteSeedsIfAsked(&WriteSeeds);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
  Grass::Grid grid;
  if (!Grass::Decode(pData, uSize, kWidth, kHeight, grid, nullptr)) {
    for (const Grass::Cell& cell : grid.cells)
      if (!cell.records.empty())
        abort();
    return 0;
  }
  std::vector<uint8_t> again = Grass::Encode(grid);
  Grass::Grid second;
  if (!again.empty() && (!Grass::Decode(again.data(), again.size(), kWidth, kHeight, second, nullptr) ||
                         Grass::Encode(second) != again))
    abort();
  return 0;
}
