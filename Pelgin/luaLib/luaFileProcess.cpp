// File, process and statistics functions of the scripts.
#include "Pelgin/luaLib/luaFileProcess.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>

#include "Corvel/core/crSystemInfo.h"
#include "Corvel/fs/fsFacade.h"
#include "Corvel/fs/fsMemBlock.h"
#include "Corvel/fs/fsStats.h"
#include "Corvel/fs/fsUtil.h"
#include "Corvel/mem/memAlloc.h"
#include "Pelgin/game/gameErrorCodes.h"
#include "Pelgin/luaBase/luaArgs.h"
#include "Pelgin/luaBase/luaCall.h"
#include "Pelgin/luaLib/luaIo.h"
#include "lua.hpp"

namespace Pelgin {

namespace {

// Bytes for a program's text when the script gives no usable size: 100 * 1024.
constexpr size_t kDefaultProcessBuffer = 102400;
// 86400 seconds times 10000000 units a second.
constexpr int64_t kTicksPerDay = 864000000000ll;  // 100 ns units
// The 11644473600 seconds from 1601 to 1970 in the same units. Adding it to a Unix time lets both
// sides of the age comparison count from one point.
constexpr int64_t kEpochTo1601 = 116444736000000000ll;
constexpr uint32_t kCreateMode =
    Corvel::FS::OPEN_WRITE | Corvel::FS::OPEN_CREATE | Corvel::FS::OPEN_TRUNCATE | Corvel::FS::OPEN_SHARE_WRITE;

// The statistics layer, found by following the inner file systems from the root.
Corvel::IStatFS* FindStatFS()
{
  // The lock covers the walk alone and ends with the return. The pointer handed out carries no
  // reference, so the layer has to stay mounted while a caller uses it.
  Corvel::FS::ScopedFSLock lock;
  for (Corvel::RCPtr<Corvel::IFileSystem> fs = Corvel::FS::GetRoot(); fs; fs = fs->GetInner())
    if (auto* p = dynamic_cast<Corvel::IStatFS*>(fs.Get()))
      return p;
  return nullptr;
}

// The format must take exactly one int: the warning that would catch a mismatch is off here. With
// uSize of at least 1 the text is cut to uSize - 1 characters and ended by a zero byte.
void WriteCut(char* pBuffer, size_t uSize, const char* pFormat, int nValue)
{
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  snprintf(pBuffer, uSize, pFormat, nValue);
#pragma GCC diagnostic pop
}

int64_t NowIn100ns()
{
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return int64_t(ts.tv_sec) * 10000000 + ts.tv_nsec / 100 + kEpochTo1601;
}

// The file's modification time (a local date-time record of eight
// 16-bit fields) in 100 ns units since 1601; false when unknown.
bool ModificationTime(const char* pPath, int64_t& out)
{
  Corvel::RCPtr<Corvel::IBlock> value;
  // A missing value or one under 16 bytes counts as unknown, since the eight fields need them all.
  if (Corvel::FS::GetMetadata(pPath, Corvel::FS::KeyModificationTime(), value) || !value || value->GetSize() < 16)
    return false;
  uint8_t bytes[16];
  if (value->Read(0, bytes, 16))
    return false;
  // Low byte first: the bytes E8 07 give 0x07E8, the year 2024.
  auto field = [&](int i) { return int(bytes[2 * i] | bytes[2 * i + 1] << 8); };
  tm t{};
  // -1 lets mktime work out whether daylight saving holds at that local time; a fixed 0 would put
  // summer times off.
  t.tm_isdst = -1;
  // tm counts years from 1900 and months from 0, so 2024 and 3 become 124 and 2. Field 2 is passed
  // over, because mktime ignores the weekday it is given.
  t.tm_year = field(0) - 1900;
  t.tm_mon = field(1) - 1;
  t.tm_mday = field(3);
  t.tm_hour = field(4);
  t.tm_min = field(5);
  t.tm_sec = field(6);
  out = int64_t(mktime(&t)) * 10000000 + int64_t(field(7)) * 10000 + kEpochTo1601;
  return true;
}

// Reads the one path argument of the statistics functions; false after a report.
bool ReadPathArg(lua_State* L, const char* pName, const char** ppPath)
{
  // On failure nothing is pushed as a result here; the caller still has to push its nil.
  LuaArgsResult r = LuaReadArgs<const char*>(L, ppPath);
  if (!r.pError)
    return true;
  LuaReportFuncError(L, pName, r.pError);
  return false;
}

} // namespace

int l_MD5File(lua_State* L)
{
  size_t uLen = 0;
  const char* pPath = lua_type(L, 1) == LUA_TSTRING ? lua_tolstring(L, 1, &uLen) : nullptr;
  if (!pPath || uLen == 0) {
    LuaReportFuncError(L, "Pelgin::l_MD5File", "tmp > 0");
    lua_pushstring(L, "");
    return 1;
  }
  lua_pushstring(L, Corvel::FS::MD5File(pPath).c_str());
  return 1;
}

int l_WaitProcess(lua_State* L)
{
  const char* pCmd = lua_type(L, 1) == LUA_TSTRING ? lua_tostring(L, 1) : nullptr;
  if (!pCmd || !*pCmd) {
    LuaReportFuncError(L, "Pelgin::l_WaitProcess", "pCmd && *pCmd");
    lua_pushboolean(L, 0);
    return 1;
  }
  const char* pParams = lua_type(L, 2) == LUA_TSTRING ? lua_tostring(L, 2) : nullptr;
  size_t uSize = kDefaultProcessBuffer;
  // Values below 1 and NaN fail the comparison and keep the default, so there is room for the
  // ending zero byte; 1.9 becomes 1.
  if (lua_type(L, 3) == LUA_TNUMBER && lua_tonumber(L, 3) >= 1)
    uSize = size_t(lua_tonumber(L, 3));
  std::unique_ptr<char[]> buffer(new char[uSize]());
  if (!buffer) {
    lua_pushboolean(L, 0);
    return 1;
  }
  bool bOk = RunProcessToBuffer(pCmd, pParams, buffer.get(), uSize);
  // The copy ends at the first zero byte and lets the large buffer go before Lua makes its own
  // copy.
  std::string text = buffer.get();
  buffer.reset();
  lua_pushboolean(L, bOk);
  lua_pushstring(L, text.c_str());
  return 2;
}

int l_FileAgeOlderThanDays(lua_State* L)
{
  const char* pPath = nullptr;
  int32_t nDays = 0;
  LuaArgsResult r = LuaReadArgs<const char*, int32_t>(L, &pPath, &nDays);
  if (r.pError) {
    LuaReportFuncError(L, "Pelgin::l_FileAgeOlderThanDays", r.pError);
    lua_pushnil(L);
    return 1;
  }
  int64_t nNow = NowIn100ns(), nFile = 0;
  bool bOlder = true;
  // A file whose time can't be read counts as older, one dated in the future does not. The limit
  // is inclusive: with nDays 3, an age of exactly 2592000000000 units gives true.
  if (ModificationTime(pPath, nFile))
    bOlder = nFile > nNow ? false : nNow - nFile >= int64_t(nDays) * kTicksPerDay;
  lua_pushboolean(L, bOlder);
  return 1;
}

int l_SaveLoadOrder(lua_State* L)
{
  const char* pPath = nullptr;
  if (!ReadPathArg(L, "Pelgin::lua_SaveLoadOrder", &pPath)) {
    lua_pushnil(L);
    return 1;
  }
  // The layer is looked for before the open, because kCreateMode truncates: without a layer an
  // existing file keeps its content.
  Corvel::IStatFS* pStats = FindStatFS();
  if (!pStats) {
    LuaRunString(L, "print(\"can't find StatsFS!\");");
    return 0;
  }
  std::string text = pStats->GetLoadOrder();
  Corvel::RCPtr<Corvel::IBlock> block;
  Corvel::ErrorCategory err = Corvel::FS::Open(block, pPath, kCreateMode);
  // Each step runs only while err is clear, so the first failure skips the rest and reaches the
  // script as nil, text and code. Success returns no value.
  if (!err)
    err = block->SetSize(uint32_t(text.size()));
  if (!err)
    err = block->Write(0, text.data(), uint32_t(text.size()));
  if (!err)
    err = block->Flush();
  return err ? LuaPushFSError(L, err) : 0;
}

int l_DumpFsLog(lua_State* L)
{
  const char* pPath = nullptr;
  if (!ReadPathArg(L, "Pelgin::lua_DumpFsLog", &pPath)) {
    lua_pushnil(L);
    return 1;
  }
  if (Corvel::IStatFS* pStats = FindStatFS())
    pStats->DumpLog(pPath);
  else
    LuaRunString(L, "print(\"can't find StatsFS!\");");
  return 0;
}

int l_GetFsStats(lua_State* L)
{
  // Without a layer the script gets a silent nil, where the two functions above print a line.
  Corvel::IStatFS* pStats = FindStatFS();
  if (!pStats) {
    lua_pushnil(L);
    return 1;
  }
  std::string text = pStats->PrintStats();
  lua_pushlstring(L, text.data(), text.size());
  return 1;
}

int l_SaveAllocStats(lua_State* L)
{
  const char* pPath = nullptr;
  if (!ReadPathArg(L, "Pelgin::lua_SaveMemAllocStats", &pPath)) {
    lua_pushnil(L);
    return 1;
  }
  Corvel::SaveAllocStats(pPath);
  return 0;
}

int l_ResetAllocStats(lua_State*)
{
  Corvel::ResetAllocStats();
  return 0;
}

// uSize must be at least 1. With runError set the blocks are not touched.
bool FillProcessBuffer(Corvel::ErrorCategory runError, Corvel::IBlock* pOutput, Corvel::IBlock* pErrors, char* pBuffer,
                       size_t uSize)
{
  if (runError) {
    WriteCut(pBuffer, uSize, "process start failure (%d)", ErrorToLuaCode(runError));
    return false;
  }
  uint32_t uErr = pErrors->GetSize(), uOut = pOutput->GetSize();
  // The strict limit keeps a byte for the ending zero: a buffer of 100 takes up to 99 bytes. Text
  // found here makes the result false even when standard output has text too.
  if (uErr >= 1 && uErr < uSize) {
    if (Corvel::ErrorCategory err = pErrors->Read(0, pBuffer, uErr)) {
      WriteCut(pBuffer, uSize, "stderr read failure (%d)", ErrorToLuaCode(err));
      return false;
    }
    pBuffer[uErr] = 0;
    return false;
  }
  if (uOut >= 1 && uOut < uSize) {
    if (Corvel::ErrorCategory err = pOutput->Read(0, pBuffer, uOut)) {
      WriteCut(pBuffer, uSize, "stdout read failure (%d)", ErrorToLuaCode(err));
      return false;
    }
    pBuffer[uOut] = 0;
    return true;
  }
  // Reached when standard output is empty or doesn't fit: 200 bytes for a buffer of 100 give
  // "output read failure (size = 200)".
  WriteCut(pBuffer, uSize, "output read failure (size = %d)", int(uOut));
  return false;
}

bool RunProcessToBuffer(const char* pCommand, const char* pParameters, char* pBuffer, size_t uSize)
{
  Corvel::RCPtr<Corvel::IBlock> input, output, errors;
  Corvel::CreateMemBlock(input, 256);
  Corvel::CreateMemBlock(output, 256);
  Corvel::CreateMemBlock(errors, 256);
  if (!input || !output || !errors) {
    WriteCut(pBuffer, uSize, "process start failure (%d)", ErrorToLuaCode(Corvel::Err::OutOfMemory));
    return false;
  }
  std::string commandLine = pCommand;
  // Joined by one space with no quotes added: "tool" and "-v" run as "tool -v", and a parameter
  // containing spaces must bring its own quotes.
  if (pParameters && *pParameters)
    commandLine += std::string(" ") + pParameters;
  Corvel::ErrorCategory err = Corvel::RunProcess(nullptr, commandLine.c_str(), input, output, errors);
  return FillProcessBuffer(err, output.Get(), errors.Get(), pBuffer, uSize);
}

} // namespace Pelgin
