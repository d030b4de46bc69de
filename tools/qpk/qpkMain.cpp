// qpk: makes, lists and extracts pack archives with the engine's own pack,
// pool and codec code.
//   qpk create <pack.qpk> <folder> [zlib|lzss|lzis]   pack a folder, optionally compressing files
//   qpk list <pack.qpk>                               print every file with its sizes
//   qpk extract <pack.qpk> <folder> [raw]             unpack, decoding compressed files unless raw
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Corvel/fs/fsLzBlock.h"
#include "Corvel/fs/fsMemBlock.h"
#include "Corvel/fs/fsPack.h"
#include "Corvel/fs/fsPool.h"
#include "Corvel/fs/fsWinFS.h"
#include "Corvel/fs/fsZlib.h"

using namespace Corvel;

namespace {

int Fail(const char* pWhat, const char* pPath)
{
  const char* pText = GetThreadErrorText();
  std::fprintf(stderr, "qpk: %s %s: %s\n", pWhat, pPath, pText ? pText : "failed");
  return 1;
}

ErrorCategory ReadAll(IBlock* pBlock, std::vector<uint8_t>& out)
{
  out.resize(pBlock->GetSize());
  return out.empty() ? nullptr : pBlock->Read(0, out.data(), uint32_t(out.size()));
}

ErrorCategory WriteAll(IBlock* pBlock, const std::vector<uint8_t>& data)
{
  ErrorCategory err = pBlock->SetSize(uint32_t(data.size()));
  return err || data.empty() ? err : pBlock->Write(0, data.data(), uint32_t(data.size()));
}

// The file's bytes as a container of the codec, when that is smaller.
ErrorCategory Compress(const std::string& codec, std::vector<uint8_t>& data)
{
  RCPtr<IBlock> target, block;
  CreateMemBlock(target, 65536);
  ErrorCategory err = codec == "zlib"   ? CreateZlibBlock(block, target, 65536, 9)
                      : codec == "lzss" ? CreateLZSSBlock(block, target)
                                        : CreateLZISBlock(block, target);
  if (err || (err = WriteAll(block, data)) || (err = block->Flush()))
    return err;
  block.Reset();
  std::vector<uint8_t> packed;
  if ((err = ReadAll(target, packed)))
    return err;
  if (packed.size() < data.size())
    data.swap(packed);
  return nullptr;
}

ErrorCategory Decode(std::vector<uint8_t>& data)
{
  if (data.size() < 4)
    return nullptr;
  using Opener = ErrorCategory (*)(RCPtr<IBlock>&, RCPtr<IBlock>);
  Opener open = !std::memcmp(data.data(), "ZLIB", 4)   ? &OpenZlibBlock
                : !std::memcmp(data.data(), "LZSS", 4) ? &OpenLZSSBlock
                : !std::memcmp(data.data(), "LZIS", 4) ? &OpenLZISBlock
                                                       : nullptr;
  if (!open)
    return nullptr;
  RCPtr<IBlock> src, block;
  CreateMemBlock(src, 65536);
  ErrorCategory err = WriteAll(src, data);
  if (err || (err = open(block, src)))
    return err;
  return ReadAll(block, data);
}

std::string Join(const std::string& folder, const char* pName)
{
  return folder.empty() ? pName : folder + "/" + pName;
}

int AddFolder(IFileSystem* disk, const std::string& diskFolder, IFileSystem* pack, const std::string& packFolder,
              const std::string& codec)
{
  RCPtr<FS::IEnum> e;
  if (disk->FindFirst(e, diskFolder.c_str()))
    return Fail("cannot list", diskFolder.c_str());
  for (; e->IsValid(); e->Next()) {
    std::string name = e->GetName();
    std::string from = Join(diskFolder, name.c_str()), to = Join(packFolder, name.c_str());
    if (name == "." || name == "..")
      continue;
    if (e->GetAttributes() & FS::ATTR_DIRECTORY) {
      if (pack->CreateDirectory(to.c_str()) || AddFolder(disk, from, pack, to, codec))
        return Fail("cannot add folder", to.c_str());
      continue;
    }
    RCPtr<IBlock> in, out;
    std::vector<uint8_t> data;
    if (disk->Open(in, from.c_str(), 0x11) || ReadAll(in, data))
      return Fail("cannot read", from.c_str());
    if (!codec.empty() && Compress(codec, data))
      return Fail("cannot compress", from.c_str());
    if (pack->Open(out, to.c_str(), 0x0E) || WriteAll(out, data))
      return Fail("cannot write", to.c_str());
  }
  return 0;
}

ErrorCategory OpenPack(IFileSystem* disk, const char* pPath, uint32_t uMode, bool bCreate, RCPtr<IFileSystem>& out)
{
  RCPtr<IBlock> file;
  RCPtr<IPool> pool;
  ErrorCategory err = disk->Open(file, pPath, uMode);
  if (!err)
    err = bCreate ? CreateBlockPool(pool, file) : OpenBlockPool(pool, file);
  if (!err)
    out = CreatePackFS(pool);
  return err;
}

int Create(IFileSystem* disk, const char* pPack, const char* pFolder, const std::string& codec)
{
  if (!codec.empty() && codec != "zlib" && codec != "lzss" && codec != "lzis") {
    std::fprintf(stderr, "qpk: unknown codec %s (zlib, lzss or lzis)\n", codec.c_str());
    return 2;
  }
  RCPtr<IFileSystem> pack;
  if (OpenPack(disk, pPack, 0x0F, true, pack))
    return Fail("cannot create", pPack);
  if (int nResult = AddFolder(disk, pFolder, pack, "", codec))
    return nResult;
  return pack->Flush() ? Fail("cannot write", pPack) : 0;
}

int Walk(IFileSystem* pack, const std::string& folder, IFileSystem* disk, const std::string& outFolder, bool bRaw)
{
  RCPtr<FS::IEnum> e;
  if (pack->FindFirst(e, folder.c_str()))
    return Fail("cannot list", folder.c_str());
  for (; e->IsValid(); e->Next()) {
    std::string path = e->GetPath();
    std::string name = e->GetName();
    if (disk && (name == "." || name == ".." || name.find('\\') != std::string::npos)) {
      std::fprintf(stderr, "qpk: refusing to extract %s: the name would leave the folder\n", path.c_str());
      return 1;
    }
    std::string to = disk ? Join(outFolder, path.c_str()) : std::string();
    if (e->GetAttributes() & FS::ATTR_DIRECTORY) {
      if ((disk && disk->CreateDirectory(to.c_str())) || Walk(pack, path, disk, outFolder, bRaw))
        return Fail("cannot extract", path.c_str());
      continue;
    }
    RCPtr<IBlock> in, out;
    std::vector<uint8_t> data;
    if (pack->Open(in, path.c_str(), 0x11) || ReadAll(in, data))
      return Fail("cannot read", path.c_str());
    size_t uStored = data.size();
    if (!bRaw && Decode(data))
      return Fail("cannot decode", path.c_str());
    if (!disk) {
      std::printf("%10zu %10zu  %s\n", uStored, data.size(), path.c_str());
      continue;
    }
    if (disk->Open(out, to.c_str(), 0x0E) || WriteAll(out, data))
      return Fail("cannot write", to.c_str());
  }
  return 0;
}

int Usage()
{
  std::fprintf(stderr, "usage: qpk create <pack.qpk> <folder> [zlib|lzss|lzis]\n"
                       "       qpk list <pack.qpk>\n"
                       "       qpk extract <pack.qpk> <folder> [raw]\n");
  return 2;
}

} // namespace

int main(int argc, char** argv)
{
  if (argc < 3)
    return Usage();
  RCPtr<IFileSystem> disk;
  CreateWinFS(disk);
  std::string command = argv[1];
  if (command == "create" && (argc == 4 || argc == 5))
    return Create(disk, argv[2], argv[3], argc == 5 ? argv[4] : "");
  bool bList = command == "list" && argc == 3;
  bool bExtract = command == "extract" && (argc == 4 || (argc == 5 && !std::strcmp(argv[4], "raw")));
  if (!bList && !bExtract)
    return Usage();
  RCPtr<IFileSystem> pack;
  if (OpenPack(disk, argv[2], 0x11, false, pack))
    return Fail("cannot open", argv[2]);
  if (bList) {
    std::printf("    stored    decoded  path\n");
    return Walk(pack, "", nullptr, "", false);
  }
  if (disk->CreateDirectory(argv[3]))
    return Fail("cannot create folder", argv[3]);
  return Walk(pack, "", disk, argv[3], argc == 5);
}
