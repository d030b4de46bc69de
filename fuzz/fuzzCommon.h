// Shared by the fuzz targets: the input's bytes as a block for the readers,
// and the seed files a target writes under FUZZ_WRITE_SEEDS.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Corvel/fs/fsMemBlock.h"

namespace FuzzCommon {

inline Corvel::RCPtr<Corvel::IBlock> BlockOf(const uint8_t* pData, size_t uSize)
{
  Corvel::RCPtr<Corvel::IBlock> block;
  Corvel::CreateMemBlock(block, 65536);
  block->SetSize(uint32_t(uSize));
  if (uSize)
    block->Write(0, pData, uint32_t(uSize));
  return block;
}

// pDir/name with the bytes, the block's first when pPrefix is given.
inline void WriteSeedFile(const char* pDir, const std::string& name, Corvel::IBlock& block,
                          const uint8_t* pPrefix = nullptr)
{
  std::string path = std::string(pDir) + "/" + name;
  FILE* f = fopen(path.c_str(), "wb");
  if (!f)
    return;
  if (pPrefix)
    fwrite(pPrefix, 1, 1, f);
  fwrite(block.GetMemory(), 1, block.GetSize(), f);
  fclose(f);
}

// Under FUZZ_WRITE_SEEDS=<folder> the target writes its seeds there and ends.
inline void WriteSeedsIfAsked(void (*pfnWriteSeeds)(const char* pDir))
{
  if (const char* pDir = getenv("FUZZ_WRITE_SEEDS")) {
    pfnWriteSeeds(pDir);
    exit(0);
  }
}

} // namespace FuzzCommon
