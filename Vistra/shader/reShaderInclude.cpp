// Effect includes through the engine file system with a stack of folders.
#include "Vistra/shader/reShaderInclude.h"

#include <cstring>

#include "Corvel/fs/fsFacade.h"
#include "Corvel/fs/fsUtil.h"

namespace Vistra {

using namespace vd3d;

// Serves the effect compiler's include requests from the engine file system. Open joins the name
// to the innermost folder, reads the file with ReadShaderFile and pushes the new file's folder, so
// nested includes resolve beside it; Close pops that folder and frees the text. Open and Close
// must therefore pair up in nesting order.
SourceRead ReadShaderFile(const char* pPath, std::vector<char>& out, size_t uLimit)
{
  Corvel::RCPtr<Corvel::IBlock> file;
  if (Corvel::FS::Open(file, pPath, Corvel::FS::OPEN_READ))
    return SourceRead::Failed;
  uint32_t uSize = file->GetSize();
  if (uSize > uLimit)
    return SourceRead::TooBig;
  out.assign(size_t(uSize) + 1, '\0'); // with a terminating zero past the text
  if (uSize && file->Read(0, out.data(), uSize))
    return SourceRead::Failed;
  out.resize(uSize);
  return SourceRead::Ok;
}

HRESULT ShaderInclude::Open(D3DXINCLUDE_TYPE, const char* pFileName, const void*, const void** ppData, UINT* pBytes)
{
  *ppData = nullptr;
  *pBytes = 0;
  std::string path = GetFolder().empty() ? std::string(pFileName) : GetFolder() + "/" + pFileName;
  if (path.size() >= kMaxPath)
    return E_FAIL;
  std::vector<char> buffer(path.begin(), path.end());
  buffer.push_back('\0');
  Corvel::FS::NormalizePath(buffer.data());
  std::vector<char> text;
  if (ReadShaderFile(buffer.data(), text, SIZE_MAX) != SourceRead::Ok)
    return E_FAIL;
  // Pushed after the read has succeeded, so a failed Open, which gets no Close, leaves the stack
  // balanced.
  PushFolder(pFileName);
  m_Opened.emplace_back(pFileName, buffer.data());
  // Moving a vector keeps its buffer, so pointers handed out earlier stay valid when m_Open grows.
  m_Open.push_back(std::move(text));
  *ppData = m_Open.back().data();
  *pBytes = UINT(m_Open.back().size());
  return S_OK;
}

HRESULT ShaderInclude::Close(const void* pData)
{
  PopFolder();
  for (auto it = m_Open.begin(); it != m_Open.end(); ++it)
    if (it->data() == pData)
    {
      m_Open.erase(it);
      break;
    }
  return S_OK;
}

void ShaderInclude::PushFolder(const char* pPath)
{
  // Folders keep their last '/' and build on the current one: "b/c.fx" inside "a/" gives "a/b/".
  std::string folder = GetFolder();
  if (const char* pSlash = std::strrchr(pPath, '/'))
    folder.append(pPath, size_t(pSlash - pPath) + 1);
  m_Folders.push_back(std::move(folder));
}

void ShaderInclude::PopFolder()
{
  if (!m_Folders.empty())
    m_Folders.pop_back();
}

std::string ShaderInclude::FindOpened(const std::string& name) const
{
  // Newest first, so the latest open wins when one name was found in two folders.
  for (auto it = m_Opened.rbegin(); it != m_Opened.rend(); ++it)
    if (it->first == name)
      return it->second;
  return std::string();
}

const std::string& ShaderInclude::GetFolder() const
{
  static const std::string s_Empty;
  return m_Folders.empty() ? s_Empty : m_Folders.back();
}

} // namespace Vistra
