// The pack tool's work: folder to pack, pack listing, pack to folder.
#include "Corvel/fs/fsPackTool.h"

#include <cstring>
#include <map>
#include <vector>

#include "Corvel/fs/fsLzBlock.h"
#include "Corvel/fs/fsFacade.h"
#include "Corvel/fs/fsMemBlock.h"
#include "Corvel/fs/fsPageBlock.h"
#include "Corvel/fs/fsPack.h"
#include "Corvel/fs/fsPool.h"
#include "Corvel/fs/fsUtil.h"
#include "Corvel/fs/fsWinFS.h"
#include "Corvel/fs/fsZlib.h"

namespace Corvel::PackTool {

namespace {

// An empty folder is the root, so paths in the pack never gain a leading '/': "" and "a" give "a",
// "a" and "b" give "a/b".
std::string Join(const std::string& folder, const char* pName)
{
  return folder.empty() ? pName : folder + "/" + pName;
}

ErrorCategory ReadAll(IBlock* pBlock, std::vector<uint8_t>& out)
{
  out.resize(pBlock->GetSize());
  return out.empty() ? nullptr : pBlock->Read(0, out.data(), uint32_t(out.size()));
}

ErrorCategory WriteAll(IBlock* pBlock, const std::vector<uint8_t>& data)
{
  // Setting the size first also drops the tail of longer old contents; for empty data it is the
  // whole job.
  ErrorCategory err = pBlock->SetSize(uint32_t(data.size()));
  return err || data.empty() ? err : pBlock->Write(0, data.data(), uint32_t(data.size()));
}

// The file's bytes as a container of the codec, when that is smaller. The
// container is written into memory kept from file to file and made large
// enough for any result up front, so it never grows page by page.
ErrorCategory Compress(Codec codec, IBlock* pTarget, std::vector<uint8_t>& data)
{
  // Computed in 64 bits so that it cannot wrap: 800000 bytes give 800000 + 100000 + 65536 =
  // 965536. Block sizes are 32 bits wide, so a larger bound is refused.
  uint64_t uBound = uint64_t(data.size()) + data.size() / 8 + 65536;
  if (uBound > 0xFFFFFFFFu)
    return SetError(Err::AllocationError, "file too large to compress");
  ErrorCategory err = pTarget->SetSize(uint32_t(uBound));
  if (err)
    return err;
  RCPtr<IBlock> block;
  err = codec == Codec::Zlib   ? CreateZlibBlock(block, pTarget, 65536, 9)
        : codec == Codec::Lzss ? CreateLZSSBlock(block, pTarget)
                               : CreateLZISBlock(block, pTarget);
  if (err || (err = WriteAll(block, data)) || (err = block->Flush()))
    return err;
  // The codec's block is released before the target's memory is read, so it cannot change the
  // bytes being copied.
  block.Reset();
  const uint8_t* pPacked = static_cast<const uint8_t*>(pTarget->GetMemory());
  // The bound is larger than the data, so the container can win only once the codec has cut the
  // target to its real length. On a tie the plain bytes stay.
  if (pTarget->GetSize() < data.size())
    data.assign(pPacked, pPacked + pTarget->GetSize());
  return nullptr;
}

struct Packer
{
  IFileSystem* pDisk;
  IFileSystem* pPack;
  Codec codec;
  RCPtr<IBlock> target;    // the compressed form of each file in turn
  std::vector<uint8_t> data;  // each file's bytes in turn

  ErrorCategory AddFile(const std::string& from, const std::string& to)
  {
    RCPtr<IBlock> in, out;
    ErrorCategory err = pDisk->Open(in, from.c_str(), FS::OPEN_READ | FS::OPEN_SHARE_READ);
    if (!err)
      err = pPack->Open(out, to.c_str(), FS::OPEN_WRITE | FS::OPEN_CREATE | FS::OPEN_TRUNCATE);
    if (err || codec == Codec::None)
      return err ? err : CopyBlock(in, out);  // stored as it is: copied in pieces
    if (!(err = ReadAll(in, data)) && !(err = Compress(codec, target, data)))
      err = WriteAll(out, data);
    return err;
  }

  // Names of one pack folder compare without letter case: a second spelling
  // would silently replace the first file's bytes.
  ErrorCategory AddFolder(const std::string& diskFolder, const std::string& packFolder)
  {
    RCPtr<FS::IEnum> e;
    if (ErrorCategory err = pDisk->FindFirst(e, diskFolder.c_str()))
      return err;
    std::map<std::string, std::string> seen;  // lower-cased name -> name
    for (; e->IsValid(); e->Next()) {
      std::string name = e->GetName();
      std::string lower = name;
      for (char& c : lower)
        c = FS::LowerAscii(c);
      // emplace keeps the earlier name when the lowered one is already there, so the message can
      // show both spellings.
      auto [it, bNew] = seen.emplace(lower, name);
      if (!bNew)
        return SetError(Err::AccessDenied, "%s and %s differ only in letter case", Join(diskFolder, it->second.c_str()).c_str(),
                        Join(diskFolder, name.c_str()).c_str());
      uint32_t uAttributes = e->GetAttributes();
      if ((uAttributes & FS::ATTR_DIRECTORY) && (uAttributes & FS::ATTR_LINK))
        continue;  // a link may lead back up the tree
      if (ErrorCategory err = AddEntry(Join(diskFolder, name.c_str()), Join(packFolder, name.c_str()),
                                       uAttributes & FS::ATTR_DIRECTORY))
        return err;
    }
    return nullptr;
  }

  ErrorCategory AddEntry(const std::string& from, const std::string& to, bool bFolder)
  {
    if (!bFolder)
      return AddFile(from, to);
    // The folder must come before its files, since opening a file in the pack does not create
    // missing folders. Empty folders are kept this way too.
    if (ErrorCategory err = pPack->CreateDirectory(to.c_str()))
      return err;
    return AddFolder(from, to);
  }
};

ErrorCategory OpenPack(IFileSystem* pDisk, const char* pPath, bool bCreate, RCPtr<IFileSystem>& out)
{
  RCPtr<IBlock> file;
  RCPtr<IPool> pool;
  // A new pack is opened without sharing, an existing one for reading along with other readers.
  uint32_t uMode = bCreate ? FS::OPEN_READ | FS::OPEN_WRITE | FS::OPEN_CREATE | FS::OPEN_TRUNCATE
                           : FS::OPEN_READ | FS::OPEN_SHARE_READ;
  ErrorCategory err = pDisk->Open(file, pPath, uMode);
  if (!err)
    err = bCreate ? CreateBlockPool(pool, file) : OpenBlockPool(pool, file);
  if (!err)
    out = CreatePackFS(pool);
  return err;
}

ErrorCategory DecodedSize(IBlock* pStored, uint32_t& uSize)
{
  RCPtr<IBlock> decoded;
  if (ErrorCategory err = FS::DecodeBlock(pStored, decoded))
    return err;
  uSize = decoded->GetSize();
  return nullptr;
}

} // namespace

ErrorCategory Create(IFileSystem* pDisk, const char* pPack, const char* pFolder, Codec codec)
{
  // The pack is built beside its target and takes its place only when complete, so a failure while
  // packing leaves an existing pack as it was.
  std::string temp = std::string(pPack) + ".new";
  ErrorCategory err;
  {
    RCPtr<IFileSystem> pack;
    if ((err = OpenPack(pDisk, temp.c_str(), true, pack)))
      return err;
    Packer packer{pDisk, pack, codec, nullptr, {}};
    CreateMemBlock(packer.target, 65536);
    if (!packer.target)
      return SetError(Err::AllocationError, "no memory to compress");
    // Flushed explicitly because an error while the pack is being destroyed could not be returned.
    if (!(err = packer.AddFolder(pFolder, "")))
      err = pack->Flush();
  }
  if (!err)
    err = pDisk->Replace(temp.c_str(), pPack);
  // Reached when packing or the replacement fails; the result of Delete is ignored so that the
  // first error is the one reported.
  if (err)
    pDisk->Delete(temp.c_str());
  return err;
}

namespace {

// Works in one of two ways: List sets pList and leaves pDisk null, Extract does the reverse. The
// pointers are borrowed and must outlive the walk.
struct Walker
{
  IFileSystem* pPack;
  IFileSystem* pDisk;  // null: list only
  std::string outFolder;
  bool bRaw;
  const ListFn* pList;

  ErrorCategory File(const std::string& path, const std::string& to)
  {
    RCPtr<IBlock> in, decoded, out;
    ErrorCategory err = pPack->Open(in, path.c_str(), FS::OPEN_READ | FS::OPEN_SHARE_READ);
    if (err)
      return err;
    // Listing decodes each file to learn its size, so a file that cannot be decoded ends the
    // listing with an error.
    if (pList) {
      uint32_t uDecoded;
      if (!(err = DecodedSize(in, uDecoded)))
        (*pList)(path, in->GetSize(), uDecoded);
      return err;
    }
    // With bRaw the stored bytes are copied as they are. Otherwise decoding comes before the
    // output is opened, so a failure there neither creates nor truncates a file on disk.
    decoded = in;
    if (!(err = bRaw ? nullptr : FS::DecodeBlock(in, decoded)) &&
        !(err = pDisk->Open(out, to.c_str(), FS::OPEN_WRITE | FS::OPEN_CREATE | FS::OPEN_TRUNCATE)))
      err = CopyBlock(decoded, out);
    return err;
  }

  ErrorCategory Folder(const std::string& folder)
  {
    RCPtr<FS::IEnum> e;
    if (ErrorCategory err = pPack->FindFirst(e, folder.c_str()))
      return err;
    for (; e->IsValid(); e->Next()) {
      std::string path = e->GetPath();
      std::string name = e->GetName();
      if (pDisk && (name == "." || name == ".." || name.find('\\') != std::string::npos))
        return SetError(Err::AccessDenied, "refusing to extract %s: the name would leave the folder", path.c_str());
      std::string to = pDisk ? Join(outFolder, path.c_str()) : std::string();
      ErrorCategory err;
      // The disk folder is made before its contents. When listing, pDisk is null and the test
      // stops before err is read, so Folder's result is what gets assigned.
      if (e->GetAttributes() & FS::ATTR_DIRECTORY)
        err = (pDisk && (err = pDisk->CreateDirectory(to.c_str()))) ? err : Folder(path);
      else
        err = File(path, to);
      if (err)
        return err;
    }
    return nullptr;
  }
};

} // namespace

ErrorCategory List(IFileSystem* pDisk, const char* pPack, const ListFn& fn)
{
  RegisterPageDecoders();
  RCPtr<IFileSystem> pack;
  if (ErrorCategory err = OpenPack(pDisk, pPack, false, pack))
    return err;
  Walker walker{pack, nullptr, "", false, &fn};
  return walker.Folder("");
}

ErrorCategory Extract(IFileSystem* pDisk, const char* pPack, const char* pFolder, bool bRaw)
{
  RegisterPageDecoders();
  RCPtr<IFileSystem> pack;
  if (ErrorCategory err = OpenPack(pDisk, pPack, false, pack))
    return err;
  // Comes after the pack has been opened, so a pack that cannot be opened leaves no folder behind.
  if (ErrorCategory err = pDisk->CreateDirectory(pFolder))
    return err;
  Walker walker{pack, pDisk, pFolder, bRaw, nullptr};
  return walker.Folder("");
}

} // namespace Corvel::PackTool
