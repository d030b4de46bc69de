// The one pack archive scripts open for themselves, and its two script
// functions.
#include "Pelgin/terrain/terScriptPack.h"

#include <string>

#include "lua.hpp"
#include "Corvel/fs/fsDispatch.h"
#include "Corvel/fs/fsFacade.h"
#include "Corvel/fs/fsPack.h"
#include "Corvel/fs/fsPool.h"
#include "Corvel/fs/fsUtil.h"
#include "Corvel/fs/fsZlib.h"
#include "Corvel/os/osFolder.h"
#include "Pelgin/game/gameErrorCodes.h"
#include "Pelgin/luaBase/luaArgs.h"
#include "Pelgin/luaBase/luaCall.h"

namespace Pelgin {

namespace {

using Corvel::ErrorCategory;
using Corvel::IBlock;
using Corvel::RCPtr;

constexpr uint32_t kOpenMode = 0x33;    // read, write, share both
constexpr uint32_t kCreateMode = 0x3F;  // the same, created anew
constexpr uint32_t kScriptZlibPage = 0x10000;

// The pack is written into a copy beside the file (path + ".new"), which
// replaces the file when the pack is closed: a process that dies while the
// pack is open leaves the old pack whole.
struct ScriptPackSlot
{
  RCPtr<IBlock> file;     // the copy being written
  RCPtr<IBlock> layered;  // the zlib coder over the copy, or the copy itself
  RCPtr<Corvel::IFileSystem> pack;
  std::string mountPath;
  std::string path;       // the pack file the copy replaces
  std::string tempPath;
};

// Lives for the whole process; a pack still open at exit stays mounted.
ScriptPackSlot& Slot()
{
  static ScriptPackSlot* s_pSlot = new ScriptPackSlot();
  return *s_pSlot;
}

Corvel::IDispatchFS* FindDispatchFS()
{
  for (RCPtr<Corvel::IFileSystem> fs = Corvel::FS::GetRoot(); fs; fs = fs->GetInner())
    if (auto* pDispatch = dynamic_cast<Corvel::IDispatchFS*>(fs.Get()))
      return pDispatch;
  return nullptr;
}

// Mount paths carry no leading or trailing '/'.
std::string MountPathOf(const char* pMountPath)
{
  std::string path = pMountPath;
  size_t uFirst = path.find_first_not_of('/');
  if (uFirst == std::string::npos)
    return "";
  return path.substr(uFirst, path.find_last_not_of('/') - uFirst + 1);
}

ErrorCategory OpenPool(ScriptPackSlot& slot, bool bCreate, RCPtr<Corvel::IPool>& pool)
{
  if (bCreate) {
    ErrorCategory err = Corvel::CreateZlibBlock(slot.layered, slot.file, kScriptZlibPage, 9);
    return err ? err : Corvel::CreateBlockPool(pool, slot.layered);
  }
  ErrorCategory err = Corvel::OpenZlibBlock(slot.layered, slot.file);
  if (err == Corvel::Err::InvalidFormat) {
    slot.layered = slot.file;
    err = nullptr;
  }
  return err ? err : Corvel::OpenBlockPool(pool, slot.layered);
}

ErrorCategory FirstError(ErrorCategory a, ErrorCategory b) { return a ? a : b; }

// Opens the copy beside the pack: empty for a new pack, else the pack's raw
// bytes (a missing pack fails as the open of it would). A copy left by a
// process that died is overwritten.
ErrorCategory OpenCopy(ScriptPackSlot& slot, bool bCreate)
{
  if (!bCreate) {
    RCPtr<IBlock> old;
    if (ErrorCategory err = Corvel::FS::Open(old, slot.path.c_str(), kOpenMode))
      return err;
    old.Reset();
    if (ErrorCategory err = Corvel::FS::CopyFile(slot.path.c_str(), slot.tempPath.c_str(), true))
      return err;
  }
  return Corvel::FS::Open(slot.file, slot.tempPath.c_str(), bCreate ? kCreateMode : kOpenMode);
}

// The copy over the pack. A script may still hold a file of the pack open
// (the copy stays open under it), which the file systems refuse to move; on
// a disk folder the system moves it all the same, and the holder goes on
// reading the pack under its new name.
ErrorCategory ReplaceWithCopy(const std::string& tempPath, const std::string& path)
{
  ErrorCategory err = Corvel::FS::Replace(tempPath.c_str(), path.c_str());
  if (!err)
    return nullptr;
  std::string tempDisk, disk;
  if (Corvel::FS::GetMetadataString(tempPath.c_str(), Corvel::FS::KeyOSPath(), tempDisk) ||
      Corvel::FS::GetMetadataString(path.c_str(), Corvel::FS::KeyOSPath(), disk))
    return err;
  return Corvel::OS::RenameEntry(tempDisk.c_str(), disk.c_str()) == Corvel::OS::FsError::None ? nullptr : err;
}

// Everything the pack, its coder and the copy still hold, out to the copy.
ErrorCategory FlushSlot(ScriptPackSlot& slot)
{
  ErrorCategory err = slot.pack ? slot.pack->Flush() : nullptr;
  if (slot.layered != slot.file)
    err = FirstError(err, slot.layered->Flush());
  return FirstError(err, slot.file->Flush());
}

} // namespace

int l_OpenAndMountPackFile(lua_State* L)
{
  const char* pPath = nullptr;
  const char* pMountPath = nullptr;
  bool bCreate = false;
  LuaArgsResult r = LuaReadArgs<const char*, const char*, bool>(L, &pPath, &pMountPath, &bCreate);
  if (r.pError) {
    LuaReportFuncError(L, "Pelgin::l_OpenAndMountPackFile", r.pError);
    lua_pushnil(L);
    return 1;
  }
  ErrorCategory err = OpenAndMountPackFile(pPath, pMountPath, bCreate);
  lua_pushboolean(L, !err);
  lua_pushnumber(L, ErrorToLuaCode(err));
  return 2;
}

int l_UnmountPackFile(lua_State* L)
{
  ErrorCategory err = UnmountPackFile();
  lua_pushboolean(L, !err);
  lua_pushnumber(L, ErrorToLuaCode(err));
  return 2;
}

ErrorCategory OpenAndMountPackFile(const char* pPath, const char* pMountPath, bool bCreate)
{
  if (ErrorCategory err = UnmountPackFile())
    return err;
  // Built apart and stored only when mounted: a failure leaves the slot empty.
  ScriptPackSlot slot;
  slot.path = pPath;
  slot.tempPath = slot.path + ".new";
  RCPtr<Corvel::IPool> pool;
  ErrorCategory err = OpenCopy(slot, bCreate);
  if (!err)
    err = OpenPool(slot, bCreate, pool);
  if (!err && !(slot.pack = Corvel::CreatePackFS(pool)))
    err = Corvel::SetError(Corvel::Err::OutOfMemory, "pack file system of %s", pPath);
  Corvel::IDispatchFS* pDispatch = err ? nullptr : FindDispatchFS();
  if (!err && !pDispatch)
    err = Corvel::SetError(Corvel::Err::PathNotFound, "no mount dispatcher for %s", pPath);
  if (err) {
    slot = ScriptPackSlot();
    Corvel::FS::Delete((std::string(pPath) + ".new").c_str());
    return err;
  }
  slot.mountPath = MountPathOf(pMountPath);
  pDispatch->Mount(slot.pack, slot.mountPath.c_str());
  Slot() = slot;
  return nullptr;
}

ErrorCategory UnmountPackFile()
{
  ScriptPackSlot& slot = Slot();
  if (!slot.file)
    return nullptr;
  ErrorCategory err = slot.pack->Flush();
  if (Corvel::IDispatchFS* pDispatch = FindDispatchFS())
    err = FirstError(err, pDispatch->Unmount(slot.mountPath.c_str()));
  slot.pack.Reset();
  // A creating pack writes what its coder still holds here.
  err = FirstError(err, FlushSlot(slot));
  std::string path = slot.path, tempPath = slot.tempPath;
  slot = ScriptPackSlot();
  // Only a whole copy replaces the pack; a failed one goes and the old pack stays.
  if (!err)
    err = ReplaceWithCopy(tempPath, path);
  if (err)
    Corvel::FS::Delete(tempPath.c_str());
  return err;
}

void RegisterScriptPackFunctions(lua_State* L)
{
  lua_register(L, "OpenAndMountPackFile", l_OpenAndMountPackFile);
  lua_register(L, "UnmountPackFile", l_UnmountPackFile);
}

} // namespace Pelgin
