// libFuzzer target: the terrain's save-game reader on arbitrary bytes, then
// samples and a save of the terrain it read.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Corvel/core/crPersist.h"
#include "Corvel/fs/fsMemBlock.h"
#include "Pelgin/terrain/terTerrain.h"
#include "fuzzCommon.h"

namespace {

using Corvel::RCPtr;

using FuzzCommon::BlockOf;

// Small terrains (17 and 33 samples) with heights, water, types and bits.
void WriteSeeds(const char* pDir)
{
  int n = 0;
  for (int32_t nSide : {17, 33}) {
    Pelgin::Terrain t;
    if (!t.Init(nSide, nSide))
      abort();
    for (int32_t i = 0; i < nSide * nSide; ++i)
      t.m_pHeightMap[i] = t.m_pVisHeightMap[i] = uint16_t(i * 37 % 3000);
    t.m_pWaterMap[3] = 900;
    t.m_pTypeMap[5] = t.m_pVisTypeMap[5] = 2;
    t.m_pForceImpassMap->SetRowSpan(true, 3, 40, 9);
    t.m_pOceanWaterMap->SetBit(1, 2, true);
    RCPtr<Corvel::IBlock> block;
    Corvel::CreateMemBlock(block, 65536);
    {
      RCPtr<Corvel::IPersistStream> stream;
      Corvel::CreatePersistWriter(stream, block);
      t.Persist(stream);
    }
    FuzzCommon::WriteSeedFile(pDir, "seed" + std::to_string(n++), *block);
  }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
  Corvel::HierarchicalBitGrid<64>::RegisterPersistent();
  Corvel::HierarchicalBitGrid<32>::RegisterPersistent();
  if (const char* pDir = getenv("FUZZ_WRITE_SEEDS")) {
    WriteSeeds(pDir);
    exit(0);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
  Pelgin::Terrain t;
  RCPtr<Corvel::IPersistStream> reader;
  Corvel::CreatePersistReader(reader, BlockOf(pData, uSize));
  if (t.Persist(reader))
    return 0;
  // What was read is sound: sample it everywhere and save it again.
  for (int32_t i = -1; i <= 4; ++i) {
    Corvel::Point p(i * t.m_nMapWidth / 3, (4 - i) * t.m_nMapHeight / 3);
    t.GetMaxHeightAt(p);
    t.IsOceanWater(p);
    for (int32_t g = 0; g < Pelgin::Terrain::kPassGridCount; ++g) {
      Pelgin::PassGrid* pGrid = t.GetPassGrid(g);
      pGrid->GetBit(uint32_t(i + 1) % pGrid->GetWidth(), pGrid->GetHeight() - 1);
    }
  }
  RCPtr<Corvel::IBlock> out;
  Corvel::CreateMemBlock(out, 65536);
  RCPtr<Corvel::IPersistStream> writer;
  Corvel::CreatePersistWriter(writer, out);
  if (t.Persist(writer))
    abort();
  return 0;
}
