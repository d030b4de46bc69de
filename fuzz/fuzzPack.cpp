// Pool and pack opening: a hostile pool file is opened as a pool and as a
// pack, every folder is walked and every file read, then the pack is changed
// and flushed; nothing may crash or leak.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "Corvel/fs/fsMemBlock.h"
#include "Corvel/fs/fsPack.h"
#include "Corvel/fs/fsPool.h"

using namespace Corvel;

namespace {

void Walk(IFileSystem* fs, const std::string& folder, int nDepth, int& nBudget)
{
  RCPtr<FS::IEnum> e;
  if (nDepth > 8 || fs->FindFirst(e, folder.c_str()))
    return;
  for (; e->IsValid() && --nBudget > 0; e->Next()) {
    std::string path = e->GetPath();
    if (e->GetAttributes() & FS::ATTR_DIRECTORY) {
      Walk(fs, path, nDepth + 1, nBudget);
      continue;
    }
    RCPtr<IBlock> b;
    if (fs->Open(b, path.c_str(), 0x11))
      continue;
    uint32_t uSize = b->GetSize() < 65536 ? b->GetSize() : 65536;
    std::vector<uint8_t> buf(uSize);
    b->Read(0, buf.data(), uSize);
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
  RCPtr<IBlock> file;
  CreateMemBlock(file, 256);
  if (file->SetSize(uint32_t(uSize)) || (uSize && file->Write(0, pData, uint32_t(uSize))))
    abort();
  RCPtr<IPool> pool;
  if (OpenBlockPool(pool, file))
    return 0;
  for (uint32_t h = 1; h < 64; ++h) {
    RCPtr<IBlock> b;
    if (!pool->OpenBlock(b, h) && b->GetSize() < (1u << 20)) {
      std::vector<uint8_t> buf(b->GetSize());
      b->Read(0, buf.data(), uint32_t(buf.size()));
    }
  }
  RCPtr<IFileSystem> fs = CreatePackFS(pool);
  int nBudget = 2000;
  Walk(fs, "", 0, nBudget);
  fs->CreateDirectory("fuzz/dir");
  RCPtr<IBlock> b;
  if (!fs->Open(b, "fuzz/dir/file", 0x0E)) {
    b->SetSize(3000);
    b->Write(0, "fuzz", 4);
    b.Reset();
  }
  fs->Rename("fuzz", "moved");
  fs->Delete("moved/dir/file");
  fs->Flush();
  return 0;
}
