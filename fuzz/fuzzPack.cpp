// Pool and pack opening: a hostile pool file is opened as a pool and as a
// pack, the tree is walked the way the engine walks it (the facade's
// recursive listing and tree deletion, no depth cap) and every file is read
// through the facade's decoders, then the pack is changed and flushed;
// nothing may crash, hang or leak.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "Corvel/fs/fsFacade.h"
#include "Corvel/fs/fsMemBlock.h"
#include "Corvel/fs/fsPack.h"
#include "Corvel/fs/fsPageBlock.h"
#include "Corvel/fs/fsPool.h"
#include "Corvel/fs/fsUtil.h"

using namespace Corvel;

namespace {

void ReadThroughFacade(const std::string& path)
{
  RCPtr<IBlock> b;
  if (FS::Open(b, path.c_str(), FS::OPEN_READ | FS::OPEN_SHARE_READ))
    return;
  uint8_t buf[4096];
  uint32_t uSize = b->GetSize();
  for (uint32_t uAt = 0; uAt < uSize && uAt < (1u << 20); uAt += sizeof(buf)) {
    uint32_t n = uSize - uAt < sizeof(buf) ? uSize - uAt : uint32_t(sizeof(buf));
    if (b->Read(uAt, buf, n))
      return;
  }
}

void WalkAsTheEngine(IFileSystem* fs)
{
  FS::Init(fs);
  std::vector<std::string> paths;
  FS::FindFilesRecursive(paths, "", "*");
  for (const std::string& path : paths)
    ReadThroughFacade(path);
  FS::DeleteFolderTree("");
  FS::Done();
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
  static const bool s_bDecoders = (RegisterPageDecoders(), true);
  (void)s_bDecoders;
  WalkAsTheEngine(CreatePackFS(pool));
  RCPtr<IFileSystem> fs = CreatePackFS(pool);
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
