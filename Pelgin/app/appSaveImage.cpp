// The in-memory save image mounted at "Savegame" and the script table
// "savegame" that builds, writes, reads and mounts it.
#include "Pelgin/app/appSaveGame.h"

#include <algorithm>
#include <new>
#include <string>

#include "lua.hpp"
#include "Corvel/core/crChannels.h"
#include "Corvel/core/crDebug.h"
#include "Corvel/fs/fsDispatch.h"
#include "Corvel/fs/fsFacade.h"
#include "Corvel/fs/fsMemBlock.h"
#include "Corvel/fs/fsPack.h"
#include "Corvel/fs/fsPool.h"
#include "Corvel/fs/fsUtil.h"
#include "Corvel/fs/fsZlib.h"
#include "Corvel/mem/memAlloc.h"
#include "Pelgin/app/appRequests.h"
#include "Pelgin/game/gameErrorCodes.h"
#include "Pelgin/luaBase/luaArgs.h"
#include "Pelgin/luaBase/luaCall.h"

namespace Pelgin {

namespace Err {
const char Failed[] = "Failed";
} // namespace Err

namespace {

using Corvel::ErrorCategory;
using Corvel::RCPtr;

constexpr const char* kMountPoint = "Savegame";
constexpr uint32_t kZlibPage = 0x10000;
// Changed pages of the image kept decoded until it is written (4 MB at
// most): the pool's header on the first page changes again at the end, and
// would otherwise be compressed twice.
constexpr uint32_t kHeldPages = 64;
// A save image larger than this is a damaged file, not a saved game.
constexpr uint32_t kMaxImageSize = 512u << 20;

// The one image of the process; the mount holds the pack file system.
struct SaveImage
{
  void* pBuffer = nullptr; // the memory block's bytes (it owns them)
  RCPtr<Corvel::IBlock> memory;
  RCPtr<Corvel::IBlock> compressor; // writing only
  RCPtr<Corvel::IPool> pool;
  RCPtr<Corvel::IFileSystem> pack;
  // A save into the image that failed: the image is never written then.
  ErrorCategory failure = nullptr;
  std::string failureText;
};

SaveImage s_Image;
bool s_bMounted = false;

Corvel::IDispatchFS* RootDispatcher()
{
  return dynamic_cast<Corvel::IDispatchFS*>(Corvel::FS::GetRoot().Get());
}

ErrorCategory Mount(RCPtr<Corvel::IFileSystem> pack)
{
  Corvel::IDispatchFS* pRoot = RootDispatcher();
  if (!pRoot)
    return Corvel::SetError(Corvel::Err::PathNotFound, "%s", "no root to mount the save at");
  pRoot->Mount(pack, kMountPoint);
  s_bMounted = true;
  return nullptr;
}

void Unmount()
{
  if (s_bMounted)
    if (Corvel::IDispatchFS* pRoot = RootDispatcher())
      pRoot->Unmount(kMountPoint);
  s_bMounted = false;
}

// The image's bytes belong to the block over them, not to the image: a file
// of the image still open when the image closes (a script's file handle, a
// reader between two calls) keeps them alive until it lets go, so its last
// writes and reads never reach freed memory.
template <class Base>
class ImageBlock final : public Base
{
public:
  ImageBlock(void* pData, uint32_t uSize) : Base(pData, uSize), m_pOwned(pData) {}
  ~ImageBlock() override { Corvel::MemFree(m_pOwned); }

private:
  void* m_pOwned;
};

// The image's memory block of uSize bytes (growing within them when bSizeable).
ErrorCategory AllocateImage(uint32_t uSize, bool bSizeable)
{
  void* pBuffer = Corvel::MemAlloc(uSize ? uSize : 1);
  if (!pBuffer)
    return Corvel::SetError(Corvel::Err::AllocationError, "save image of %u bytes", uSize);
  if (bSizeable)
    s_Image.memory = new (std::nothrow) ImageBlock<Corvel::CStaticMemBlockSizeable>(pBuffer, uSize);
  else
    s_Image.memory = new (std::nothrow) ImageBlock<Corvel::CStaticMemBlock>(pBuffer, uSize);
  if (!s_Image.memory) {
    Corvel::MemFree(pBuffer);
    return Corvel::SetError(Corvel::Err::AllocationError, "%s", "save image block");
  }
  s_Image.pBuffer = pBuffer;
  return nullptr;
}

ErrorCategory MountPool()
{
  s_Image.pack = Corvel::CreatePackFS(s_Image.pool);
  if (!s_Image.pack)
    return Corvel::SetError(Corvel::Err::AllocationError, "%s", "save image file system");
  return Mount(s_Image.pack);
}

ErrorCategory FlushImage()
{
  ErrorCategory err = s_Image.pack->Flush();
  if (!err) err = s_Image.pool->Flush();
  if (!err && s_Image.compressor) err = s_Image.compressor->Flush();
  if (!err) err = s_Image.memory->Flush();
  return err;
}

// The first failure closes the image and is returned.
ErrorCategory Closing(ErrorCategory err)
{
  CloseSaveImage();
  return err;
}

} // namespace

bool HasSaveImage()
{
  return s_Image.pBuffer != nullptr;
}

void CloseSaveImage()
{
  if (!s_Image.pBuffer)
    return;
  Unmount();
  s_Image = SaveImage();
}

ErrorCategory OpenSaveImageForWriting(uint32_t uSize)
{
  CloseSaveImage();
  UnmountSaveFile();
  if (uSize > kMaxImageSize)
    return Corvel::SetError(Corvel::Err::AllocationError, "save image of %u bytes", uSize);
  if (ErrorCategory err = AllocateImage(uSize, true))
    return err;
  if (ErrorCategory err = Corvel::CreateZlibBlock(s_Image.compressor, s_Image.memory, kZlibPage, -1, kHeldPages))
    return Closing(err);
  if (ErrorCategory err = Corvel::CreateBlockPool(s_Image.pool, s_Image.compressor))
    return Closing(err);
  if (ErrorCategory err = MountPool())
    return Closing(err);
  return nullptr;
}

void MarkSaveImageFailed(ErrorCategory err, const char* pDetails)
{
  if (!s_Image.pack || !err || s_Image.failure)
    return;
  s_Image.failure = err;
  s_Image.failureText = pDetails ? pDetails : "";
}

ErrorCategory WriteSaveImage(const char* pPath, int64_t nLimit)
{
  if (!s_Image.pack)
    return Corvel::SetError(Err::Failed, "%s", "no save image to write");
  if (s_Image.failure) {
    ErrorCategory failure = s_Image.failure;
    std::string text = s_Image.failureText;
    return Closing(Corvel::SetError(failure, "the save image is incomplete, %s is left as it was: %s", pPath,
                                    text.c_str()));
  }
  if (ErrorCategory err = FlushImage())
    return Closing(err);
  uint32_t uSize = s_Image.memory->GetSize();
  if (nLimit >= 0 && int64_t(uSize) > nLimit)
    return Closing(Corvel::SetError(Corvel::Err::DiskFull, "save image of %u bytes over the limit of %lld", uSize,
                                    static_cast<long long>(nLimit)));
  const void* pBytes = s_Image.pBuffer;
  ErrorCategory err = Corvel::FS::SaveFileReplacing(pPath, [&](RCPtr<Corvel::IBlock> file) {
    ErrorCategory e = file->SetSize(uSize);
    return e ? e : file->Write(0, pBytes, uSize);
  });
  if (!err)
    CR_PRINT(Corvel::g_chDebug, "Save game written to %s (%u bytes)", pPath, uSize);
  return Closing(err);
}

ErrorCategory ReadSaveImage(const char* pPath)
{
  // An earlier image goes first: a failed read leaves nothing mounted that
  // a later read could take for this save.
  CloseSaveImage();
  UnmountSaveFile();
  RCPtr<Corvel::IBlock> file;
  if (ErrorCategory err = Corvel::FS::Open(file, pPath, Corvel::FS::OPEN_READ | Corvel::FS::OPEN_SHARE_READ))
    return err;
  uint32_t uSize = file->GetSize();
  if (uSize > kMaxImageSize)
    return Corvel::SetError(Err::FileCorrupt, "save image of %u bytes", uSize);
  if (ErrorCategory err = AllocateImage(uSize, false))
    return err;
  if (ErrorCategory err = uSize ? file->Read(0, s_Image.pBuffer, uSize) : nullptr)
    return Closing(err);
  if (ErrorCategory err = Corvel::OpenBlockPool(s_Image.pool, s_Image.memory))
    return Closing(err);
  if (ErrorCategory err = MountPool())
    return Closing(err);
  return nullptr;
}

ErrorCategory MountSaveFile(const char* pPath)
{
  CloseSaveImage();
  UnmountSaveFile();
  RCPtr<Corvel::IBlock> file;
  RCPtr<Corvel::IPool> pool;
  if (ErrorCategory err = Corvel::FS::Open(file, pPath, Corvel::FS::OPEN_READ | Corvel::FS::OPEN_SHARE_READ))
    return err;
  if (ErrorCategory err = Corvel::OpenBlockPool(pool, file))
    return err;
  RCPtr<Corvel::IFileSystem> pack = Corvel::CreatePackFS(pool);
  if (!pack)
    return Corvel::SetError(Corvel::Err::AllocationError, "%s", "save file system");
  return Mount(pack);
}

void UnmountSaveFile()
{
  if (!s_Image.pBuffer)
    Unmount();
}

namespace {

int PushCode(lua_State* L, ErrorCategory err)
{
  lua_pushinteger(L, ErrorToLuaCode(err));
  return 1;
}

// The readers' count failure of the path functions: set, not reported.
int FailCount(lua_State* L, const char* pError)
{
  return PushCode(L, Corvel::SetError(Err::Failed, "%s", pError));
}

int l_WriteInit(lua_State* L)
{
  int32_t nSize = 0;
  LuaArgsResult r = LuaReadArgs<int32_t>(L, &nSize);
  if (r.pError) {
    LuaReportFuncError(L, "Pelgin::l_SavegameWriteInit", r.pError);
    lua_pushnil(L);
    return 1;
  }
  return PushCode(L, OpenSaveImageForWriting(uint32_t(std::max(nSize, 0))));
}

// A save file the scripts asked for and did not get: one log line naming
// the file and the cause, and the scripts' last save error.
ErrorCategory Reported(const char* pWhat, const char* pPath, ErrorCategory err)
{
  if (!err)
    return nullptr;
  const char* pDetails = Corvel::GetThreadErrorText();
  CR_PRINT_ERROR(Corvel::g_chDebug, "%s %s failed: %s (%s)", pWhat, pPath, err, pDetails ? pDetails : "");
  SetLastSaveError(err);
  return err;
}

int l_WriteDone(lua_State* L)
{
  if (lua_gettop(L) < 1)
    return FailCount(L, LuaArgsDetail::AtLeastCountError(1, lua_gettop(L)));
  if (lua_type(L, 1) != LUA_TSTRING)
    return PushCode(L, Corvel::SetError(Err::Failed, "%s", "WriteDone: the path is no string"));
  int64_t nLimit = -1;
  if (lua_type(L, 2) == LUA_TNUMBER)
    nLimit = std::max<int64_t>(lua_tointeger(L, 2), 0);
  const char* pPath = lua_tostring(L, 1);
  return PushCode(L, Reported("Writing save game", pPath, WriteSaveImage(pPath, nLimit)));
}

// ReadInit and MountInit: one path.
template <ErrorCategory (*Op)(const char*)> int l_PathOp(lua_State* L)
{
  if (lua_gettop(L) != 1)
    return FailCount(L, LuaArgsDetail::CountError(1, lua_gettop(L)));
  if (lua_type(L, 1) != LUA_TSTRING)
    return PushCode(L, Corvel::SetError(Err::Failed, "%s", "the path is no string"));
  const char* pPath = lua_tostring(L, 1);
  return PushCode(L, Reported("Reading save game", pPath, Op(pPath)));
}

int l_ReadDone(lua_State* L)
{
  CloseSaveImage();
  return PushCode(L, GetLastSaveError());
}

int l_MountDone(lua_State*)
{
  UnmountSaveFile();
  return 0;
}

template <void (*Set)(const char*)> int l_SetPending(lua_State* L, const char* pFunction)
{
  const char* pBase = nullptr;
  LuaArgsResult r = LuaReadArgs<const char*>(L, &pBase);
  if (r.pError) {
    LuaReportFuncError(L, pFunction, r.pError);
    lua_pushnil(L);
    return 1;
  }
  Set(pBase);
  return 0;
}

int l_StartWriteGameState(lua_State* L)
{
  return l_SetPending<&SetSaveName>(L, "Pelgin::l_StartWriteGameState");
}

int l_StartReadGameState(lua_State* L)
{
  return l_SetPending<&SetLoadName>(L, "Pelgin::l_StartReadGameState");
}

const luaL_Reg s_SaveGameFunctions[] = {
    {"WriteInit", &l_WriteInit},
    {"WriteDone", &l_WriteDone},
    {"ReadInit", &l_PathOp<&ReadSaveImage>},
    {"ReadDone", &l_ReadDone},
    {"MountInit", &l_PathOp<&MountSaveFile>},
    {"MountDone", &l_MountDone},
    {"StartWriteGameState", &l_StartWriteGameState},
    {"StartReadGameState", &l_StartReadGameState},
    {nullptr, nullptr},
};

} // namespace

void RegisterSaveGameFunctions(lua_State* L)
{
  luaL_register(L, "savegame", s_SaveGameFunctions);
  lua_pop(L, 1);
}

} // namespace Pelgin
