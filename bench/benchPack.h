// Shared by the benchmarks: files written into a pack file system.
#pragma once

#include <cstdio>
#include <string>

#include "Corvel/fs/fsFileSystem.h"
#include "Corvel/fs/fsMemBlock.h"
#include "Corvel/fs/fsPack.h"
#include "Corvel/fs/fsPool.h"

namespace Bench {

// An empty pack file system over a block pool in memory.
inline Corvel::RCPtr<Corvel::IFileSystem> NewMemoryPack()
{
  Corvel::RCPtr<Corvel::IBlock> packFile;
  Corvel::CreateMemBlock(packFile, 1 << 20);
  Corvel::RCPtr<Corvel::IPool> pool;
  Corvel::CreateBlockPool(pool, packFile);
  return Corvel::CreatePackFS(pool);
}

// Writes the text as the file; a failure is printed.
inline void PutFile(Corvel::IFileSystem* pPack, const std::string& path, const std::string& text)
{
  Corvel::RCPtr<Corvel::IBlock> file;
  if (pPack->Open(file, path.c_str(), Corvel::FS::OPEN_WRITE | Corvel::FS::OPEN_CREATE | Corvel::FS::OPEN_TRUNCATE) ||
      file->SetSize(uint32_t(text.size())) || file->Write(0, text.data(), uint32_t(text.size())))
    std::fprintf(stderr, "cannot write %s into the pack\n", path.c_str());
}

} // namespace Bench
