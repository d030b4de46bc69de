// Shared by the fuzz targets: the input's bytes as a block for the readers,
// and the seed files a target writes under FUZZ_WRITE_SEEDS.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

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

// The bytes as the whole file at the path; a file that cannot be written
// ends the run (the target would test nothing).
inline void WriteWholeFile(const char* pPath, const uint8_t* pData, size_t uSize)
{
  FILE* f = fopen(pPath, "wb");
  if (!f)
    abort();
  if (uSize)
    fwrite(pData, 1, uSize, f);
  fclose(f);
}

// A new folder for the target's files, named after the prefix (in memory
// where the system has it) and removed when the process ends.
inline std::string MakeScratchFolder(const char* pName)
{
  static std::string s_Dir;
  for (const char* pBase : {"/dev/shm/", "/tmp/"}) {
    std::string path = std::string(pBase) + pName + ".XXXXXX";
    if (mkdtemp(path.data())) {
      s_Dir = path;
      atexit([] { std::filesystem::remove_all(s_Dir); });
      return s_Dir;
    }
  }
  abort();
}

inline void WriteSeedBytes(const char* pDir, const std::string& name, const std::vector<uint8_t>& bytes)
{
  FILE* f = fopen((std::string(pDir) + "/" + name).c_str(), "wb");
  if (!f)
    return;
  fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
}

// Three files in one input: the first two lengths as 16-bit little-endian
// numbers, then the three files' bytes.
inline std::vector<uint8_t> JoinThree(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b,
                                      const std::vector<uint8_t>& c)
{
  std::vector<uint8_t> out;
  for (size_t uSize : {a.size(), b.size()}) {
    out.push_back(uint8_t(uSize));
    out.push_back(uint8_t(uSize >> 8));
  }
  for (const auto* pPart : {&a, &b, &c})
    out.insert(out.end(), pPart->begin(), pPart->end());
  return out;
}

// The three files of such an input; false when the lengths overrun it.
inline bool SplitThree(const uint8_t* pData, size_t uSize, std::vector<uint8_t> (&parts)[3])
{
  if (uSize < 4)
    return false;
  const size_t uFirst = size_t(pData[0]) | size_t(pData[1]) << 8, uSecond = size_t(pData[2]) | size_t(pData[3]) << 8;
  const uint8_t* pRest = pData + 4;
  const size_t uRest = uSize - 4;
  if (uFirst > uRest || uSecond > uRest - uFirst)
    return false;
  parts[0].assign(pRest, pRest + uFirst);
  parts[1].assign(pRest + uFirst, pRest + uFirst + uSecond);
  parts[2].assign(pRest + uFirst + uSecond, pRest + uRest);
  return true;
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
