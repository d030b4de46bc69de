// Compiling an effect source for a key into a blob, creating the effect
// from a blob, and error reports whose file references name real files.
#include <cstring>
#include <string>
#include <vector>

#include "Corvel/core/crChannels.h"
#include "Corvel/core/crDebug.h"
#include "Corvel/core/crSystem.h"
#include "Corvel/core/crTiming.h"
#include "Corvel/fs/fsFacade.h"
#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/device/vdEffectCompiler.h"
#include "Vistra/shader/reShader.h"
#include "Vistra/shader/reShaderCompile.h"
#include "Vistra/shader/reShaderInclude.h"

namespace Vistra {

using namespace vd3d;

namespace {

// Turns an effect source and a key into a compiled blob, and a blob into a live effect.
// CompileEffect reads the source, builds the macros from the key and runs the effect compiler with
// a ShaderInclude that resolves nested files; the blob can then go to LoadEffect, which creates
// the effect on the shared device. Both send compiler messages through ReportEffectErrors, where
// file references are rewritten to system paths. The include handler has to outlive the report,
// because it remembers which file each name opened.
Corvel::TimingHook g_CompileHook("Shader :: CompileEffect");
int32_t g_nCompileNesting = 0;

// Times the outermost compile into the hook (10-us units).
struct CompileTimer
{
  uint64_t uStart = 0;
  CompileTimer()
  {
    // Only the outermost timer reads the start time, so a compile nested in another is not counted
    // twice.
    if (g_nCompileNesting++ == 0)
      uStart = Corvel::GetTimeUnits(100000);
  }
  ~CompileTimer()
  {
    if (--g_nCompileNesting == 0)
      g_CompileHook.Add(uint32_t(Corvel::GetTimeUnits(100000) - uStart));
  }
};

const char* ShortName(const char* pName)
{
  const char kPrefix[] = "shaders/vistra/";
  return std::strncmp(pName, kPrefix, sizeof(kPrefix) - 1) == 0 ? pName + sizeof(kPrefix) - 1 : pName;
}

std::string BufferText(ID3DXBuffer* pBuffer)
{
  if (!pBuffer || !pBuffer->GetBufferSize())
    return std::string();
  const char* p = static_cast<const char*>(pBuffer->GetBufferPointer());
  // The text ends at the first zero or at the buffer's size, so a terminator counted in the size
  // is left out.
  return std::string(p, strnlen(p, pBuffer->GetBufferSize()));
}

std::string SystemPath(const std::string& path)
{
  std::string text;
  Corvel::FS::GetMetadataString(path.c_str(), Corvel::FS::KeyOSPath(), text);
  return text.empty() ? path : text;
}

template <class T> void ReleaseCom(T*& p)
{
  if (p)
    p->Release();
  // Clearing the pointer makes a second call harmless, which lets the exits release everything
  // without tracking what was created.
  p = nullptr;
}

} // namespace

DWORD ShaderCompileFlags(int32_t nOptimization)
{
  switch (nOptimization)
  {
  case 0: return D3DXSHADER_OPTIMIZATION_LEVEL0 | D3DXSHADER_SKIPOPTIMIZATION;
  case 1: return D3DXSHADER_OPTIMIZATION_LEVEL1;
  case 2: return D3DXSHADER_OPTIMIZATION_LEVEL2;
  default: return D3DXSHADER_OPTIMIZATION_LEVEL3;
  }
}

std::string FormatEffectErrors(const char* pPrefix, const std::string& messages, const char* pName,
                               const ShaderInclude* pInclude, const ShaderKey& key)
{
  std::string out = std::string(pPrefix) + ": " + pName + FormatShaderDefines(key).substr(0, 2047);
  if (messages.empty())
    return out;
  out += ":\n";
  size_t uPos = 0;
  for (;;)
  {
    size_t uParen = messages.find('(', uPos);
    if (uParen == std::string::npos)
    {
      out += messages.substr(uPos);
      break;
    }
    size_t uEnd = messages.find('\n', uParen);
    if (uEnd == std::string::npos)
      break;
    // In "memory(3,5): error X" the text before the parenthesis is the file reference; it is
    // replaced, and the rest is copied from the parenthesis through the line end.
    std::string ref = messages.substr(uPos, uParen - uPos);
    // The effect itself is matched by the ending "memory", since a path may stand before it. Other
    // names are looked up among the opened includes, and failing that are joined to the current
    // folder, which already ends in '/' unless it is empty.
    std::string path;
    if (ref.size() >= 6 && ref.compare(ref.size() - 6, 6, "memory") == 0)
      path = pName;
    else if (std::string opened = pInclude ? pInclude->FindOpened(ref) : std::string(); !opened.empty())
      path = opened;
    else
      path = (pInclude ? pInclude->GetFolder() : std::string()) + ref;
    out += SystemPath(path) + messages.substr(uParen, uEnd + 1 - uParen);
    uPos = uEnd + 1;
  }
  return out;
}

void Shader::ReportEffectErrors(const char* pPrefix, const std::string& messages, const char* pName,
                                const ShaderInclude* pInclude, const ShaderKey& key)
{
  if (!Corvel::g_chVistra_Shader.IsEnabled())
    return;
  std::string text = FormatEffectErrors(pPrefix, messages, pName, pInclude, key);
  CR_PRINT(Corvel::g_chVistra_Shader, "%s", text.c_str());
}

bool Shader::ReadEffectSource(const char* pFileName, std::vector<char>& source)
{
  SourceRead result = ReadShaderFile(pFileName, source, kMaxShaderSource);
  // A source of exactly 65536 bytes is still accepted; a larger one is fatal when the channel is
  // enabled and a plain failure otherwise.
  if (result == SourceRead::TooBig && Corvel::g_chVistra_Shader.IsEnabled())
    CR_FATAL("Shader '%s' has too big source!", pFileName);
  return result == SourceRead::Ok;
}

bool Shader::CompileEffect(const char* pFileName, std::vector<uint8_t>* pBinary, const ShaderKey& key)
{
  CompileTimer timer;
  std::vector<char> source;
  if (!ReadEffectSource(pFileName, source))
    return false;
  // Set once the source has been read, so a failed read leaves the former key in place.
  m_Key = key;
  ShaderInclude include;
  // The effect's own folder stays at the bottom of the stack for the whole compile, so its direct
  // includes resolve beside it.
  include.PushFolder(pFileName);
  if (Pelgin::Var::vistra::ShowShaderLoading)
    CR_PRINT(Corvel::g_chVistra_Shader, "  compile %s%s", ShortName(pFileName), FormatShaderDefines(key).c_str());
  D3DXMACRO macros[kShaderMacroSlots];
  bool bMacros = BuildShaderMacros(key, macros) != 0;
  std::string failure = "Cannot compile effect for material \"" + s_MaterialName + "\"";
  if (!bMacros)
  {
    // Worded like a compiler message so that FormatEffectErrors swaps "memory" for the effect's
    // path.
    ReportEffectErrors(failure.c_str(), "memory(1,1): error: too many defines for one variant\n", pFileName,
                       &include, key);
    return false;
  }
  ID3DXEffectCompiler* pCompiler = nullptr;
  ID3DXBuffer *pBlob = nullptr, *pErrors = nullptr;
  HRESULT hr = D3DXCreateEffectCompiler(source.data(), UINT(source.size()), macros, &include, 0, &pCompiler, &pErrors);
  if (SUCCEEDED(hr))
  {
    // The next call writes to the same pointer, so the first buffer has to be released here or it
    // would leak.
    ReleaseCom(pErrors);
    pCompiler->SetSourceName(pFileName, FormatShaderDefines(key).c_str());
    hr = pCompiler->CompileEffect(ShaderCompileFlags(Pelgin::Var::vistra::ShaderOptimization), &pBlob, &pErrors);
  }
  bool bOk = SUCCEEDED(hr) && pBlob;
  if (!bOk)
    ReportEffectErrors(failure.c_str(), BufferText(pErrors), pFileName, &include, key);
  else if (std::string warnings = BufferText(pErrors); !warnings.empty())
    ReportEffectErrors("Shader warning", warnings, pFileName, &include, key);
  if (bOk && pBinary)
  {
    // Copied out because the blob is released below.
    const uint8_t* p = static_cast<const uint8_t*>(pBlob->GetBufferPointer());
    pBinary->assign(p, p + pBlob->GetBufferSize());
  }
  ReleaseCom(pBlob);
  ReleaseCom(pErrors);
  ReleaseCom(pCompiler);
  return bOk;
}

bool Shader::LoadEffect(const ShaderKey& key, Corvel::StrID name, const void* pData, uint32_t uSize,
                        uint32_t uSerial, bool bPrint)
{
  // The former effect goes first, so a failed load leaves none attached, while the new serial and
  // key are already recorded.
  ReleaseEffect();
  m_uLoadSerial = uSerial;
  m_Key = key;
  m_uPassCount = 0;
  if (bPrint && Pelgin::Var::vistra::ShowShaderLoading)
    CR_PRINT(Corvel::g_chVistra_Shader, "  load %s%s", ShortName(name.c_str()), FormatShaderDefines(key).c_str());
  ID3DXEffect* pEffect = nullptr;
  ID3DXBuffer* pErrors = nullptr;
  HRESULT hr = D3DXCreateEffect(s_pDevice, pData, uSize, nullptr, nullptr, D3DXFX_NOT_CLONEABLE, nullptr, &pEffect,
                                &pErrors);
  if (FAILED(hr) || !pEffect)
  {
    // No include handler exists when loading from a blob, so references other than "memory" keep
    // their own name.
    ReportEffectErrors("Cannot load effect", BufferText(pErrors), name.c_str(), nullptr, key);
    ReleaseCom(pEffect);
    ReleaseCom(pErrors);
    return false;
  }
  if (std::string warnings = BufferText(pErrors); !warnings.empty())
    ReportEffectErrors("Shader warning", warnings, name.c_str(), nullptr, key);
  ReleaseCom(pErrors);
  // The effect is handed over here and, unlike on the failure path, not released.
  AttachEffect(pEffect, key, uSerial);
  return true;
}

} // namespace Vistra
