// The shader cache's pack: opened whole into memory, its index and shader
// list, and the write-back through a temporary file moved over the old pack.
#include <algorithm>
#include <cstring>

#include "Corvel/core/crChannels.h"
#include "Corvel/core/crDebug.h"
#include "Corvel/core/crError.h"
#include "Corvel/fs/fsFacade.h"
#include "Corvel/fs/fsMemBlock.h"
#include "Corvel/fs/fsPack.h"
#include "Corvel/fs/fsPool.h"
#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/shader/reShaderCacheImpl.h"

namespace Vistra {

namespace {

// Holds the shader pack as one memory block with a pack file system laid over it, so the pack file
// itself is touched when the pack is opened and closed, not on each entry. Open loads the pack,
// fills the two name maps from the index and, in a nonzero mode, takes the preload list, which
// PreloadStep works off in small batches. WritePackFile changes the memory copy and raises
// m_bModified; ClosePack writes the copy back when that flag is set. WriteIndex therefore has to
// run before ClosePack for its text to reach the disk.
constexpr uint32_t kPackGranularity = 1u << 20;
const char* const kNotReady = "Not Ready";

// Splits at any run of '\r' and '\n'.
std::vector<std::string> SplitListLines(const std::vector<char>& text)
{
  std::vector<std::string> lines;
  std::string line;
  for (char c : text)
  {
    if (c == '\r' || c == '\n')
    {
      if (!line.empty())
        lines.push_back(std::move(line));
      line.clear();
    }
    else
      line += c;
  }
  if (!line.empty())
    lines.push_back(std::move(line));
  return lines;
}

} // namespace

Corvel::ErrorCategory ShaderCache::OpenPack(const char* pPath)
{
  // Has to come before m_PackPath changes, because ClosePack writes a modified pack back to the
  // path it was opened from.
  ClosePack();
  m_PackPath = pPath;
  Corvel::RCPtr<Corvel::IBlock> memory;
  Corvel::CreateMemBlock(memory, kPackGranularity);
  if (!memory)
    return "Out Of Memory";
  Corvel::RCPtr<Corvel::IPool> pool;
  Corvel::ErrorCategory err = nullptr;
  // A missing file is no error: a new pool in the empty block starts the pack, and no file appears
  // until a WritePackFile has raised m_bModified.
  if (Corvel::FS::Exists(pPath))
  {
    Corvel::RCPtr<Corvel::IBlock> file;
    if (!(err = Corvel::FS::Open(file, pPath, Corvel::FS::OPEN_READ | Corvel::FS::OPEN_RAW)) &&
        !(err = Corvel::CopyBlock(file, memory)))
      err = Corvel::OpenBlockPool(pool, memory);
  }
  else
    err = Corvel::CreateBlockPool(pool, memory);
  if (err || !pool)
    return err ? err : "Invalid Format";
  m_Pack = Corvel::CreatePackFS(pool);
  if (!m_Pack)
    return "Invalid Format";
  m_PackBlock = memory;
  return nullptr;
}

void ShaderCache::ClosePack()
{
  if (m_Pack && m_bModified && !m_PackPath.empty())
  {
    std::string temp = m_PackPath + ".tmp";
    Corvel::RCPtr<Corvel::IBlock> out;
    // The part before the last '/': "cache/a.pack" gives "cache", while a bare file name gives an
    // empty string and no folder is created.
    std::string folder = m_PackPath.substr(0, m_PackPath.rfind('/') == std::string::npos ? 0 : m_PackPath.rfind('/'));
    if (!folder.empty())
      Corvel::FS::CreateDirectory(folder.c_str());
    // Error values are null on success, so each step runs only if those before it succeeded. The
    // pack is flushed first so that its pending changes are in the block when it is copied.
    bool bWritten = !m_Pack->Flush() &&
                    !Corvel::FS::Open(out, temp.c_str(),
                                      Corvel::FS::OPEN_WRITE | Corvel::FS::OPEN_CREATE | Corvel::FS::OPEN_TRUNCATE) &&
                    !Corvel::CopyBlock(m_PackBlock, out) && !out->Flush();
    out = nullptr;
    // One step: the old pack stays whole until the new one replaces it.
    if (!bWritten || Corvel::FS::Replace(temp.c_str(), m_PackPath.c_str()))
      Corvel::FS::Delete(temp.c_str());
  }
  m_Pack = nullptr;
  m_PackBlock = nullptr;
  m_bModified = false;
}

bool ShaderCache::ReadPackFile(const char* pName, std::vector<char>& out, Corvel::ErrorCategory& err)
{
  if (!m_Pack)
  {
    err = kNotReady;
    return false;
  }
  Corvel::RCPtr<Corvel::IBlock> file;
  if ((err = m_Pack->Open(file, pName, Corvel::FS::OPEN_READ)))
    return false;
  out.resize(file->GetSize());
  // An empty entry counts as a success with an empty result; Read is not called for it.
  err = out.empty() ? nullptr : file->Read(0, out.data(), uint32_t(out.size()));
  return !err;
}

Corvel::ErrorCategory ShaderCache::WritePackFile(const char* pName, const void* pData, uint32_t uSize)
{
  if (!m_Pack)
    return kNotReady;
  // Raised before the entry is opened, since truncating it already changes the pack even if a
  // later step fails.
  m_bModified = true;
  Corvel::RCPtr<Corvel::IBlock> file;
  Corvel::ErrorCategory err = m_Pack->Open(
    file, pName, Corvel::FS::OPEN_READ | Corvel::FS::OPEN_WRITE | Corvel::FS::OPEN_CREATE | Corvel::FS::OPEN_TRUNCATE);
  if (!err)
    err = file->SetSize(uSize);
  if (!err && uSize)
    err = file->Write(0, pData, uSize);
  return err;
}

void ShaderCache::ReadIndex()
{
  std::vector<char> text;
  Corvel::ErrorCategory err = nullptr;
  if (!ReadPackFile("index.txt", text, err))
    return;
  size_t uPos = 0;
  std::string all(text.begin(), text.end());
  while (uPos < all.size())
  {
    size_t uEnd = all.find('\n', uPos);
    std::string line = all.substr(uPos, uEnd == std::string::npos ? std::string::npos : uEnd - uPos);
    uPos = uEnd == std::string::npos ? all.size() : uEnd + 1;
    size_t uEq = line.find('=');
    if (line.size() < 3 || line[0] != '[' || line[2] != ']' || uEq == std::string::npos)
      continue;
    // "[s]mesh|AO=x1" gives the name "mesh|AO" and the value "x1": the tag takes three characters
    // and the first '=' ends the name.
    std::string name = line.substr(3, uEq - 3), value = line.substr(uEq + 1);
    if (line[1] == 'b')
      m_BinaryNames[name] = value;
    else if (line[1] == 's')
    {
      size_t uBar = name.find('|');
      ShaderKey key;
      if (uBar == std::string::npos || !ParseShaderDefines(name.c_str() + uBar, key))
        continue;
      m_EntryNames[ShaderCacheKey{Corvel::StrID(name.substr(0, uBar).c_str()), key}] = value;
    }
  }
}

void ShaderCache::WriteIndex()
{
  if (!m_Pack)
    return;
  std::vector<std::string> lines;
  for (const auto& [key, entry] : m_EntryNames)
    lines.push_back("[s]" + key.Text() + "=" + entry + "\n");
  for (const auto& [entry, binary] : m_BinaryNames)
    lines.push_back("[b]" + entry + "=" + binary + "\n");
  // A fixed order makes equal maps give equal text, which the comparison below relies on.
  std::sort(lines.begin(), lines.end());
  std::string text;
  for (const std::string& line : lines)
    text += line;
  // An unchanged index leaves the pack as it is: nothing to write back.
  std::vector<char> stored;
  Corvel::ErrorCategory err = nullptr;
  if (ReadPackFile("index.txt", stored, err) && std::string(stored.begin(), stored.end()) == text)
    return;
  WritePackFile("index.txt", text.data(), uint32_t(text.size()));
}

void ShaderCache::Open(const char* pPackPath, int32_t nMode)
{
  OpenPack(pPackPath);
  ReadIndex();
  if (nMode == 0)
    return;
  std::vector<char> text;
  Corvel::ErrorCategory err = nullptr;
  if (!ReadPackFile("shaders.lst", text, err))
  {
    CR_PRINT_ERROR(Corvel::g_chDebug, "Unable to load shader list from pack %s : %s", pPackPath, err);
    return;
  }
  m_List = SplitListLines(text);
  m_uNextLine = 0;
  // Mode 1 works off the whole list here; other nonzero modes leave it to later PreloadStep calls.
  if (nMode == 1)
    while (PreloadStep())
    {
    }
}

bool ShaderCache::PreloadStep()
{
  // At most two list lines are taken per call: five lines need three calls, which return true,
  // true and false.
  int nRequested = 0;
  while (m_uNextLine < m_List.size() && nRequested < 2)
  {
    const std::string& line = m_List[m_uNextLine++];
    ShaderKey key;
    ParseShaderDefines(line.c_str(), key);
    // Without a bar find returns npos, so the whole line is the name, cut to 1023 characters.
    std::string name = line.substr(0, std::min(line.find('|'), size_t(1023)));
    Corvel::RCPtr<Shader> shader;
    FindOrCreate(shader, Corvel::StrID(name.c_str()), key, true, false);
    ++nRequested;
  }
  if (m_uNextLine < m_List.size())
    return true;
  m_List.clear();
  m_uNextLine = 0;
  return false;
}

void ShaderCache::Reopen()
{
  ClosePack();
  Clear();
  Open(Pelgin::Var::vistra::ShaderCachePath.Get()->c_str(), 2);
}

} // namespace Vistra
