// Includes of effect sources through the engine file system. Names resolve
// against the including file's folder (a stack of folders follows the
// nesting), so a file pulled in from elsewhere finds its own neighbours. One handler
// per compile, on the compiling thread.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "Vistra/device/vdEffectCompiler.h"

namespace Vistra {

class ShaderInclude final : public vd3d::ID3DXInclude
{
public:
  // Longest include path built; longer ones fail (and so fail the compile).
  static constexpr size_t kMaxPath = 500;

  vd3d::HRESULT Open(vd3d::D3DXINCLUDE_TYPE type, const char* pFileName, const void* pParentData,
                     const void** ppData, vd3d::UINT* pBytes) override;
  vd3d::HRESULT Close(const void* pData) override;

  // Makes the folder of the path (up to its last '/') the innermost one.
  void PushFolder(const char* pPath);
  void PopFolder();
  // The innermost folder; empty when none.
  const std::string& GetFolder() const;
  // The path an include opened under the name its #include wrote; empty when none did.
  std::string FindOpened(const std::string& name) const;

private:
  std::vector<std::pair<std::string, std::string>> m_Opened; // (name as written, path)
  std::vector<std::string> m_Folders;
  std::vector<std::vector<char>> m_Open; // texts handed out and not closed yet
};

enum class SourceRead { Ok, Failed, TooBig };
// Reads a whole file through the engine file system; files over uLimit bytes are not read.
SourceRead ReadShaderFile(const char* pPath, std::vector<char>& out, size_t uLimit);

} // namespace Vistra
