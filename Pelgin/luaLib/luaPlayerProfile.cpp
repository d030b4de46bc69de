// The player profile, packed strings and files, and file and user digests.
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Corvel/core/crMD5.h"
#include "Corvel/core/crSystemInfo.h"
#include "Corvel/fs/fsFacade.h"
#include "Corvel/fs/fsLzBlock.h"
#include "Corvel/fs/fsMemBlock.h"
#include "Corvel/fs/fsUtil.h"
#include "Corvel/os/osFile.h"
#include "Corvel/os/osFolder.h"
#include "Pelgin/game/gameErrorCodes.h"
#include "Pelgin/luaBase/luaArgs.h"
#include "Pelgin/luaBase/luaCall.h"
#include "Pelgin/luaLib/luaFileProcess.h"
#include "Pelgin/luaLib/luaIo.h"
#include "lua.hpp"

namespace Pelgin {

namespace {

using Corvel::ErrorCategory;
using Corvel::IBlock;
using Corvel::RCPtr;

constexpr const char* kProfilePath = "AppData/arculat";
constexpr const char* kProfileTemp = "AppData/arculat.new";
constexpr uint32_t kReadMode = Corvel::FS::OPEN_READ | Corvel::FS::OPEN_SHARE_READ;
constexpr uint32_t kRawReadMode = Corvel::FS::OPEN_READ | Corvel::FS::OPEN_WRITE;
constexpr uint32_t kNewFileMode =
    Corvel::FS::OPEN_READ | Corvel::FS::OPEN_WRITE | Corvel::FS::OPEN_CREATE | Corvel::FS::OPEN_TRUNCATE;
constexpr uint32_t kDigestPiece = 0x40000;
constexpr uint32_t kMaxUnpacked = 256u << 20;  // bytes a profile or packed string may unpack to
// The program's own digest key; a deployment may set another in the registry
// record ("FileDigestKey").
constexpr const char* kDefaultDigestKey =
    "6b1f0e93c4d27a58e0b9f3146a2dc87e51f9a03bd6742ec18a5b39f0d2e7c64195af3087be2d6c41";

// Writes the text through an LZSS container into the file.
ErrorCategory WritePacked(const char* pPath, const char* pData, uint32_t uSize)
{
  RCPtr<IBlock> file, packed;
  ErrorCategory err = Corvel::FS::Open(file, pPath, kNewFileMode);
  if (!err)
    err = Corvel::CreateLZSSBlock(packed, file);
  if (!err)
    err = packed->SetSize(uSize);
  if (!err && uSize)
    err = packed->Write(0, pData, uSize);
  if (!err)
    err = packed->Flush();
  return err;
}

// Reads a whole block; a packed block claiming more than uLimit decoded bytes
// is refused, so a forged header can't make the engine allocate gigabytes.
ErrorCategory ReadWhole(RCPtr<IBlock> block, std::string& out, uint32_t uLimit = 0xFFFFFFFFu)
{
  if (block->GetSize() > uLimit)
    return Corvel::SetError(Corvel::Err::InvalidFormat, "packed data claims %u bytes", block->GetSize());
  return Corvel::FS::ReadBlockToString(block, out);
}

// Moves the complete new profile over the old one. Where the profile lies in
// a disk folder the system renames it in one step; elsewhere the old file is
// removed first, and the reader takes the new copy if a stop falls between.
ErrorCategory ReplaceProfile()
{
  std::string tempDisk;
  const size_t uSuffix = strlen(kProfileTemp) - strlen(kProfilePath);
  if (!Corvel::FS::GetMetadataString(kProfileTemp, Corvel::FS::KeyOSPath(), tempDisk) && tempDisk.size() > uSuffix &&
      tempDisk.compare(tempDisk.size() - uSuffix, uSuffix, kProfileTemp + strlen(kProfilePath)) == 0) {
    std::string targetDisk = tempDisk.substr(0, tempDisk.size() - uSuffix);
    if (Corvel::OS::RenameEntry(tempDisk.c_str(), targetDisk.c_str()) == Corvel::OS::FsError::None)
      return nullptr;
  }
  Corvel::FS::Delete(kProfilePath);
  return Corvel::FS::Rename(kProfileTemp, kProfilePath);
}

// The text of a profile file; an empty one is "File is corrupt".
ErrorCategory ReadProfile(const char* pPath, std::string& text)
{
  RCPtr<IBlock> file, packed;
  ErrorCategory err = Corvel::FS::Open(file, pPath, kRawReadMode);
  if (!err)
    err = Corvel::OpenLZSSBlock(packed, file);
  if (!err && packed->GetSize() == 0)
    err = Err::FileCorrupt;
  if (!err)
    err = ReadWhole(packed, text, kMaxUnpacked);
  return err;
}

uint32_t DigestWord(const uint8_t* digest)
{
  uint32_t u = 0;
  for (int i = 0; i < 4; ++i)
    u ^= uint32_t(digest[4 * i]) << 24 | uint32_t(digest[4 * i + 1]) << 16 | uint32_t(digest[4 * i + 2]) << 8 |
         uint32_t(digest[4 * i + 3]);
  return u;
}

// The digest text of the key and the file's bytes; empty when unreadable.
std::string AuthenticateDigest(const char* pPath)
{
  RCPtr<IBlock> file;
  if (Corvel::FS::Open(file, pPath, kReadMode))
    return "";
  Corvel::MD5Hash md5;
  std::string key = GetFileDigestKey();
  md5.Update(key.data(), uint32_t(key.size()));
  std::string piece(kDigestPiece, 0);
  uint32_t uSize = file->GetSize();
  for (uint32_t uAt = 0; uAt < uSize;) {
    uint32_t n = std::min(kDigestPiece, uSize - uAt);
    if (file->Read(uAt, piece.data(), n))
      return "";
    md5.Update(piece.data(), n);
    uAt += n;
  }
  md5.Final();
  return md5.GetHexDigest();
}

} // namespace

int l_WritePlayerProfile(lua_State* L)
{
  const char* pText = nullptr;
  LuaArgsResult r = LuaReadArgs<const char*>(L, &pText);
  if (r.pError) {
    // Never writes the profile from a missing text.
    LuaReportFuncError(L, "Pelgin::l_WritePlayerProfile", r.pError);
    lua_pushnumber(L, ErrorToLuaCode(Corvel::Err::InvalidParameter));
    return 1;
  }
  // The new profile goes to a file of its own first: a failed write leaves
  // the old profile as it was.
  ErrorCategory err = WritePacked(kProfileTemp, pText, uint32_t(strlen(pText)));
  if (!err)
    err = ReplaceProfile();
  else
    Corvel::FS::Delete(kProfileTemp);
  lua_pushnumber(L, ErrorToLuaCode(err));
  return 1;
}

int l_ReadPlayerProfile(lua_State* L)
{
  std::string text;
  ErrorCategory err = ReadProfile(kProfilePath, text);
  // A stop between the removal of the old profile and the rename of the new
  // one leaves only the new copy; when it decodes whole, it is the profile.
  if (err && !Corvel::FS::Exists(kProfilePath) && !ReadProfile(kProfileTemp, text)) {
    err = nullptr;
    ReplaceProfile();
  } else if (!err && Corvel::FS::Exists(kProfileTemp)) {
    // A write that died before its rename; the profile itself is whole.
    Corvel::FS::Delete(kProfileTemp);
  }
  lua_pushnumber(L, ErrorToLuaCode(err));
  if (err)
    return 1;
  lua_pushlstring(L, text.data(), text.size());
  return 2;
}

int l_Obfuscate(lua_State* L)
{
  size_t uLen = 0;
  const char* pData = lua_type(L, 1) == LUA_TSTRING ? lua_tolstring(L, 1, &uLen) : nullptr;
  if (!pData || uLen == 0)
    return 0;
  RCPtr<IBlock> target, packed;
  Corvel::CreateMemBlock(target, 256);
  if (!target || Corvel::CreateLZISBlock(packed, target) || packed->SetSize(uint32_t(uLen)) ||
      packed->Write(0, pData, uint32_t(uLen)) || packed->Flush())
    return 0;
  packed = nullptr;
  std::string bytes;
  if (ReadWhole(target, bytes))
    return 0;
  lua_pushlstring(L, bytes.data(), bytes.size());
  return 1;
}

int l_Unobfuscate(lua_State* L)
{
  size_t uLen = 0;
  const char* pData = lua_type(L, 1) == LUA_TSTRING ? lua_tolstring(L, 1, &uLen) : nullptr;
  if (!pData || uLen == 0)
    return 0;
  std::string copy(pData, uLen);  // the container reads while the script string may move
  RCPtr<IBlock> source, unpacked;
  Corvel::CreateStaticMemBlock(source, copy.data(), uint32_t(copy.size()));
  std::string bytes;
  if (!source || Corvel::OpenLZISBlock(unpacked, source) || ReadWhole(unpacked, bytes, kMaxUnpacked))
    return 0;
  lua_pushlstring(L, bytes.data(), bytes.size());
  return 1;
}

int l_ObfuscateData(lua_State* L)
{
  const char* pSource = nullptr;
  const char* pDest = nullptr;
  LuaArgsResult r = LuaReadArgs<const char*, const char*>(L, &pSource, &pDest);
  if (r.pError) {
    LuaReportFuncError(L, "Pelgin::l_ObfuscateData", r.pError);
    lua_pushnil(L);
    return 1;
  }
  RCPtr<IBlock> source;
  std::string bytes;
  ErrorCategory err = Corvel::FS::Open(source, pSource, kReadMode);
  if (!err)
    err = ReadWhole(source, bytes);
  if (!err)
    err = WritePacked(pDest, bytes.data(), uint32_t(bytes.size()));
  return err ? LuaPushFSError(L, err) : 0;
}

int l_UnobfuscateData(lua_State* L)
{
  const char* pPath = nullptr;
  LuaArgsResult r = LuaReadArgs<const char*>(L, &pPath);
  if (r.pError) {
    LuaReportFuncError(L, "Pelgin::l_UnobfuscateData", r.pError);
    lua_pushnil(L);
    return 1;
  }
  RCPtr<IBlock> file;
  std::string bytes;
  ErrorCategory err = Corvel::FS::Open(file, pPath, kReadMode);
  if (!err)
    err = ReadWhole(file, bytes);
  if (err)
    return LuaPushFSError(L, err);
  lua_pushlstring(L, bytes.data(), bytes.size());
  return 1;
}

int l_AuthenticateFile(lua_State* L)
{
  const char* pPath = nullptr;
  LuaArgsResult r = LuaReadArgs<const char*>(L, &pPath);
  if (r.pError) {
    LuaReportFuncError(L, "Pelgin::l_AuthenticateFile", r.pError);
    lua_pushstring(L, "");
    return 1;
  }
  lua_pushstring(L, AuthenticateDigest(pPath).c_str());
  return 1;
}

namespace {

// The executable's digest word, read once: the program does not change while
// it runs. It lies outside the engine's file system, so it is read natively,
// a block at a time; 0 when it cannot be read.
uint32_t ProgramDigestWord()
{
  static const uint32_t s_uWord = [] {
    std::ifstream exe(Corvel::OS::GetExecutablePath(), std::ios::binary);
    if (!exe)
      return 0u;
    Corvel::MD5Hash md5;
    std::vector<char> block(1 << 20);
    while (exe) {
      exe.read(block.data(), std::streamsize(block.size()));
      if (exe.gcount() > 0)
        md5.Update(block.data(), uint32_t(exe.gcount()));
    }
    if (!exe.eof())
      return 0u;
    md5.Final();
    return DigestWord(md5.GetDigest());
  }();
  return s_uWord;
}

} // namespace

int l_GetUserUpdateString(lua_State* L)
{
  const char* pText = nullptr;
  int32_t nNumber = 0;
  LuaArgsResult r = LuaReadArgs<const char*, int32_t>(L, &pText, &nNumber);
  if (r.pError) {
    LuaReportFuncError(L, "Pelgin::l_GetUserUpdateString", r.pError);
    lua_pushnil(L);
    return 1;
  }
  const uint32_t uProgram = ProgramDigestWord();
  Corvel::MD5Hash md5;
  md5.Update(pText, uint32_t(strlen(pText)));
  md5.Final();
  char text[32];
  snprintf(text, sizeof(text), "%08x%08x%08x", uProgram, DigestWord(md5.GetDigest()), uint32_t(nNumber));
  lua_pushstring(L, text);
  return 1;
}

std::string GetFileDigestKey()
{
  std::string key;
  if (!Corvel::ReadAppRecordValue("FileDigestKey", key) && !key.empty())
    return key;
  return kDefaultDigestKey;
}

} // namespace Pelgin
