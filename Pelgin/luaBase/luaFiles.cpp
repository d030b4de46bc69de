// Script files through the engine file system.
#include "Pelgin/luaBase/luaFiles.h"

#include <fstream>
#include <iterator>

#include "Corvel/fs/fsFacade.h"

namespace Pelgin {

namespace {

// Reads whole script files, tests whether they exist and maps their paths; reading and testing use
// the engine file system once it has a root and standard streams before that.
bool ReadNativeFile(const char* pPath, std::string* pOut)
{
  std::ifstream file(pPath, std::ios::binary);
  if (!file)
    return false;
  pOut->assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  return !file.bad();
}

} // namespace

bool LuaReadScriptFile(const char* pPath, std::string* pOut)
{
  if (!Corvel::FS::GetRoot().Get())
    return ReadNativeFile(pPath, pOut);
  Corvel::RCPtr<Corvel::IBlock> block;
  // A nonzero result means failure here, so the caller's string is still untouched when the open
  // fails.
  if (Corvel::FS::Open(block, pPath, Corvel::FS::OPEN_READ | Corvel::FS::OPEN_SHARE_READ) || !block.Get())
    return false;
  uint32_t uSize = block->GetSize();
  pOut->assign(uSize, '\0');
  // An empty file succeeds without a read; otherwise Read returns zero on success.
  return uSize == 0 || !block->Read(0, pOut->data(), uSize);
}

bool LuaScriptFileExists(const char* pPath)
{
  if (!Corvel::FS::GetRoot().Get())
    return !!std::ifstream(pPath);
  return Corvel::FS::Exists(pPath);
}

std::string LuaOSPath(const char* pPath)
{
  std::string osPath;
  if (Corvel::FS::GetMetadataString(pPath, Corvel::FS::KeyOSPath(), osPath) || osPath.empty())
    return pPath;
  return osPath;
}

} // namespace Pelgin
