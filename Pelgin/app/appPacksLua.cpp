// Packs mounted from scripts: packs read into memory and joined to the
// union of read-only packs, packs added as they lie on disk, and the
// removal of the text language pack. Script thread only.
#include <vector>

#include "lua.hpp"
#include "Corvel/core/crChannels.h"
#include "Corvel/fs/fsFacade.h"
#include "Corvel/fs/fsMemBlock.h"
#include "Corvel/fs/fsZlib.h"
#include "Pelgin/app/appPacks.h"
#include "Pelgin/app/appScriptApi.h"
#include "Pelgin/luaBase/luaArgs.h"

namespace Pelgin {

namespace {

using Corvel::ErrorCategory;
using Corvel::RCPtr;

// Read, shared for reading, undecoded.
constexpr uint32_t kPackReadMode = Corvel::FS::OPEN_READ | Corvel::FS::OPEN_SHARE_READ | Corvel::FS::OPEN_RAW;

// Entries are only ever cleared, so a position stays valid for the run.
std::vector<RCPtr<Corvel::IFileSystem>> s_InMemoryPacks;

// The pack file's contents in memory, decoded when they are zlib-compressed.
ErrorCategory ReadPackIntoMemory(const char* pPath, RCPtr<Corvel::IBlock>& out)
{
  RCPtr<Corvel::IBlock> file, memory;
  if (ErrorCategory err = Corvel::FS::Open(file, pPath, kPackReadMode)) {
    CR_PRINT_ERROR(Corvel::g_chDebug, "could not open packfile %s : %s", pPath, err);
    return err;
  }
  Corvel::CreateMemBlock(memory, 256);
  ErrorCategory err = memory ? Corvel::CopyBlock(file, memory) : Corvel::Err::AllocationError;
  if (err) {
    CR_PRINT_ERROR(Corvel::g_chDebug, "could not read packfile to memory %s : %s", pPath, err);
    return err;
  }
  err = Corvel::OpenZlibBlock(out, memory);
  if (err == Corvel::Err::InvalidFormat) {
    out = memory;
    return nullptr;
  }
  if (err)
    CR_PRINT_ERROR(Corvel::g_chDebug, "could not read zipped packfile %s : %s", pPath, err);
  return err;
}

// The entry of a position, or null when out of range or cleared.
RCPtr<Corvel::IFileSystem>* InMemoryEntry(int32_t nPosition)
{
  if (uint32_t(nPosition) >= s_InMemoryPacks.size() || !s_InMemoryPacks[size_t(nPosition)])
    return nullptr;
  return &s_InMemoryPacks[size_t(nPosition)];
}

template <bool bUnmount> int l_DropPackInMemory(lua_State* L, const char* pFunction)
{
  int32_t nPosition = 0;
  LuaArgsResult r = LuaReadArgs<int32_t>(L, &nPosition);
  if (r.pError)
    return LuaFailFalse(L, pFunction, r.pError);
  if (RCPtr<Corvel::IFileSystem>* pEntry = InMemoryEntry(nPosition)) {
    if (bUnmount)
      RemoveFromUnion(*pEntry);
    pEntry->Reset();
  }
  return 0;
}

} // namespace

int l_MountPackInMemory(lua_State* L)
{
  const char* pPath = nullptr;
  bool bKeep = false;
  LuaArgsResult r = LuaReadArgs<const char*, bool>(L, &pPath, &bKeep);
  if (r.pError)
    return LuaFailFalse(L, "Pelgin::l_MountPackInMemory", r.pError);
  RCPtr<Corvel::IBlock> block;
  if (ReadPackIntoMemory(pPath, block))
    return 0;
  RCPtr<Corvel::IFileSystem> pack;
  if (ErrorCategory err = MountPack(pPath, block, bKeep, false, &pack)) {
    CR_PRINT_ERROR(Corvel::g_chDebug, "could not load packfile %s : %s", pPath, err);
    return 0;
  }
  s_InMemoryPacks.push_back(pack);
  lua_pushboolean(L, 1);
  lua_pushinteger(L, int32_t(s_InMemoryPacks.size() - 1));
  return 2;
}

int l_UnmountPackInMemory(lua_State* L)
{
  return l_DropPackInMemory<true>(L, "Pelgin::l_UnmountPackInMemory");
}

int l_ReleasePackInMemory(lua_State* L)
{
  return l_DropPackInMemory<false>(L, "Pelgin::l_ReleasePackInMemory");
}

int l_MountDlcPack(lua_State* L)
{
  const char* pPath = nullptr;
  LuaArgsResult r = LuaReadArgs<const char*>(L, &pPath);
  if (r.pError)
    return LuaFailNil(L, "Pelgin::l_MountDlcPack", r.pError);
  ErrorCategory err = OpenAndMountPack(pPath);
  lua_pushboolean(L, !err);
  if (!err)
    return 1;
  lua_pushstring(L, err);
  return 2;
}

int l_UnmountLanguagePack(lua_State*)
{
  UnmountLanguagePack();
  return 0;
}

void ForgetPacksInMemory()
{
  s_InMemoryPacks.clear();
}

} // namespace Pelgin
