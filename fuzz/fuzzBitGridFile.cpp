// libFuzzer target: the passability grid file reader on arbitrary decoded
// content, then the grid operations on the grid it installed.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Corvel/core/crPersist.h"
#include "Corvel/fs/fsFacade.h"
#include "Corvel/fs/fsMemBlock.h"
#include "Corvel/fs/fsPack.h"
#include "Corvel/fs/fsPageBlock.h"
#include "Corvel/fs/fsPool.h"
#include "Pelgin/terrain/terTerrain.h"

namespace {

using Corvel::RCPtr;

// A 129-sample terrain (pass grids of 512 x 512) over a pack in memory.
Pelgin::Terrain* Setup()
{
  RCPtr<Corvel::IBlock> memory;
  RCPtr<Corvel::IPool> pool;
  Corvel::CreateMemBlock(memory, 65536);
  if (Corvel::CreateBlockPool(pool, memory))
    abort();
  // The saver compresses: its files must read back decoded.
  Corvel::RegisterPageDecoders();
  Corvel::FS::Init(Corvel::CreatePackFS(pool));
  auto* pTerrain = new Pelgin::Terrain();
  if (!pTerrain->Init(129, 129))
    abort();
  return pTerrain;
}

Pelgin::Terrain& TheTerrain()
{
  static Pelgin::Terrain* s_pTerrain = Setup();
  return *s_pTerrain;
}

void WriteFile(const char* pPath, const uint8_t* pData, size_t uSize)
{
  RCPtr<Corvel::IBlock> file;
  if (Corvel::FS::Open(file, pPath, 0x0E) || file->SetSize(uint32_t(uSize)) ||
      (uSize && file->Write(0, pData, uint32_t(uSize))))
    abort();
}

// Seeds are decoded file content (the pack stores them as they are).
void WriteSeed(const char* pDir, int n, Pelgin::PassGrid& grid)
{
  RCPtr<Corvel::IBlock> memory;
  Corvel::CreateMemBlock(memory, 65536);
  {
    RCPtr<Corvel::IPersistStream> stream;
    Corvel::CreatePersistWriter(stream, memory);
    Corvel::IPersistent* pObject = &grid;
    if (stream->PersistObject(pObject))
      abort();
  }
  std::string path = std::string(pDir) + "/seed" + std::to_string(n);
  FILE* f = fopen(path.c_str(), "wb");
  fwrite(memory->GetMemory(), 1, memory->GetSize(), f);
  fclose(f);
}

void WriteSeeds(const char* pDir)
{
  Pelgin::PassGrid clear(512, 512, false), mixed(512, 512, true), small(128, 64, false);
  mixed.SetRowSpan(false, 10, 300, 70);
  mixed.SetBit(500, 500, false);
  small.SetBit(3, 3, true);
  WriteSeed(pDir, 0, clear);
  WriteSeed(pDir, 1, mixed);
  WriteSeed(pDir, 2, small);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
  TheTerrain();
  if (const char* pDir = getenv("FUZZ_WRITE_SEEDS")) {
    WriteSeeds(pDir);
    exit(0);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
  Pelgin::Terrain& t = TheTerrain();
  WriteFile("in.grid", pData, uSize);
  if (t.LoadBitGridFile("in.grid", &t.m_pForcePassMap))
    return 0;
  // A grid that was installed fits the terrain and reads back as it was.
  Pelgin::PassGrid& grid = *t.m_pForcePassMap;
  if (grid.GetWidth() != uint32_t(t.m_nPassMapWidth) || grid.GetHeight() != uint32_t(t.m_nPassMapHeight))
    abort();
  RCPtr<Corvel::IBlock> memory;
  Corvel::CreateMemBlock(memory, 65536);
  Corvel::IPersistent* pObject = &grid;
  {
    RCPtr<Corvel::IPersistStream> writer;
    Corvel::CreatePersistWriter(writer, memory);
    if (writer->PersistObject(pObject))
      abort();
  }
  RCPtr<Corvel::IPersistStream> reader;
  Corvel::CreatePersistReader(reader, memory);
  if (reader->PersistObject(pObject) || static_cast<Pelgin::PassGrid*>(pObject)->Hash() != grid.Hash())
    abort();
  delete pObject;
  grid.SetRowSpan(uSize & 1, uint32_t(uSize % 300), 511, uint32_t(uSize % 512));
  grid.Compact();
  return 0;
}
