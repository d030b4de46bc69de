// The shader cache: shared shaders by (file, key), blobs resolved through the
// index or compiled and stored, reloads, and the error shader fallback.
#include "Vistra/shader/reShaderCacheImpl.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "Corvel/core/crChannels.h"
#include "Corvel/core/crDebug.h"
#include "Corvel/core/crSystem.h"
#include "Corvel/fs/fsFacade.h"
#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/device/vdFxBlob.h"
#include "Vistra/render/reRenderDevice.h"

namespace Vistra {

namespace {

// Hands out one shared shader per file and key. A lookup goes through FindOrCreate, which on a
// miss creates the shader, enters it in m_Shaders and has LoadOrCompile give it an effect. That
// step goes from key to digest to blob name, and from there to an already loaded shader, a pack
// file or a fresh compile. When it fails, UseFallback lends the error shader's effect. The shadow
// and ESM bits in the keys are those of the last RefreshGlobalKeyBits, and reload requests wait
// until ProcessReloads runs.
Corvel::StrID g_ErrorShaderName("shaders/vistra/ErrorShader.fx");
std::atomic<int32_t> g_nShadowKind{-1};
std::atomic<bool> g_bShadersChanged{false};
IShaderCache* g_pShaderCache = nullptr;

// The cast to uint8_t matters: std::tolower is undefined for a negative char other than EOF.
std::string Lower(const char* p)
{
  std::string s(p);
  for (char& c : s)
    c = char(std::tolower(uint8_t(c)));
  return s;
}

// The source must be an existing ".fx" file.
bool LoadObject(const char* pFileName)
{
  // The last dot counts, so "a.b.fx" passes. The comparison is case-sensitive, so "a.FX" is
  // refused.
  const char* pDot = std::strrchr(pFileName, '.');
  if (!pDot)
  {
    CR_PRINT_ERROR(Corvel::g_chDebug, "Missing shader extension (.fx)");
    return false;
  }
  if (std::strcmp(pDot, ".fx") != 0)
  {
    CR_PRINT_ERROR(Corvel::g_chDebug, "Unknown shader extension '%s'", pDot);
    return false;
  }
  if (!Corvel::FS::Exists(pFileName))
  {
    CR_PRINT_ERROR(Corvel::g_chDebug, "ShaderCache::LoadObject: file not found '%s'!", pFileName);
    return false;
  }
  return true;
}

} // namespace

IShaderCache* GetShaderCache() { return g_pShaderCache; }
// Keeps a bare pointer and takes no ownership; the unique_ptr from CreateShaderCache still decides
// when the cache dies.
void SetShaderCache(IShaderCache* pCache) { g_pShaderCache = pCache; }

void SetShaderShadowKind(int32_t nKind) { g_nShadowKind = nKind; }
// The exchange reads and clears the flag in one step, so each change is reported to one caller
// only.
bool TakeShadersChanged() { return g_bShadersChanged.exchange(false); }

std::unique_ptr<IShaderCache> CreateShaderCache() { return std::make_unique<ShaderCache>(); }

// The constructing thread becomes the render thread, the only one on which FindOrCreate will
// create shaders.
ShaderCache::ShaderCache() : m_RenderThread(std::this_thread::get_id()) {}

ShaderCache::~ShaderCache()
{
  // The index must be written first: ClosePack closes the pack that holds it, and Clear empties
  // the maps it is made from.
  WriteIndex();
  ClosePack();
  Clear();
}

void ShaderCache::AdjustKey(ShaderKey& key) const { ApplyGlobalKeyBits(key, m_bEsm); }

void ApplyGlobalKeyBits(ShaderKey& key, bool bEsm)
{
  // Clears all four global bits first, so a key that was already adjusted doesn't keep stale ones.
  // With ESM on, the light switch off and deferred type 2, PassBits 0x19 becomes 0x01, then 0x21,
  // then 0x31.
  key.PassBits &= ~0x78u;
  if (bEsm)
    key.PassBits |= 0x20;
  if (Pelgin::Var::vistra::ExpDeferredLighting)
    key.PassBits |= 0x40;
  int nDeferred = GetActiveDeferredType();
  if (nDeferred == 1)
    key.PassBits |= 0x8;
  else if (nDeferred == 2)
    key.PassBits |= 0x10;
  // Keys that differ only in these two material bits then lead to the same shader.
  if (Pelgin::Var::vistra::ForceGlossMapsOff)
    key.MaterialBits &= ~0x18u;
}

void ShaderCache::GetShader(Corvel::RCPtr<Shader>& out, Corvel::StrID name, const ShaderKey& key, bool bCreate)
{
  FindOrCreate(out, name, key, bCreate, true);
}

void ShaderCache::FindOrCreate(Corvel::RCPtr<Shader>& out, Corvel::StrID name, const ShaderKey& key, bool bCreate,
                               bool bAdjust)
{
  ShaderCacheKey cacheKey{name, key};
  // The caller's TargetBits are replaced even when bAdjust is false, so preloaded keys still
  // follow the current shadow and depth setup.
  cacheKey.key.TargetBits = m_uShadowBits;
  if (bAdjust)
    AdjustKey(cacheKey.key);
  {
    std::lock_guard<std::mutex> lock(m_ShaderLock);
    auto it = m_Shaders.find(cacheKey);
    if (it != m_Shaders.end())
    {
      out = it->second;
      return;
    }
  }
  // Effects are created on the render thread only.
  if (!bCreate || std::this_thread::get_id() != m_RenderThread)
  {
    out = nullptr;
    return;
  }
  Corvel::RCPtr<Shader> shader = new Shader();
  shader->SetName(name);
  shader->SetFallbackName(g_ErrorShaderName);
  {
    // The lock covers just the insertion. LoadOrCompile can be slow, and UseFallback comes back
    // into this method, where a non-recursive mutex still held would deadlock. A shader that fails
    // to load stays in the map, so later lookups return it without compiling again.
    std::lock_guard<std::mutex> lock(m_ShaderLock);
    m_Shaders.emplace(cacheKey, shader);
  }
  if (!LoadOrCompile(cacheKey, *shader))
    UseFallback(*shader);
  out = shader;
}

void ShaderCache::GetShaderByName(Corvel::RCPtr<Shader>& out, Corvel::StrID name)
{
  GetShader(out, name, ShaderKey(), true);
}

// A shader without an effect borrows the error shader's, when there is one.
void ShaderCache::UseFallback(Shader& shader)
{
  Corvel::StrID fallback = shader.GetFallbackName();
  // The error shader can't borrow from itself, and the depth count stops a failing error shader
  // from asking for yet another fallback.
  if (fallback.IsEmpty() || fallback == shader.GetName() || m_nFallbackDepth > 0)
    return;
  ++m_nFallbackDepth;
  Corvel::RCPtr<Shader> error;
  GetShader(error, fallback, ShaderKey(), true);
  --m_nFallbackDepth;
  if (error && error->HasEffect())
  {
    ShaderKey key = shader.GetKey();
    Corvel::StrID name = shader.GetName();
    shader.ShareEffect(*error, key);
    // Name and fallback are set again after sharing, so the shader goes on under its own file name
    // and not the error shader's.
    shader.SetName(name);
    shader.SetFallbackName(fallback);
  }
}

const std::string& ShaderCache::GetEntryName(const ShaderCacheKey& key)
{
  auto it = m_EntryNames.find(key);
  if (it == m_EntryNames.end())
    it = m_EntryNames.emplace(key, ComputeShaderHash(m_Md5, key.name.c_str(), key.key)).first;
  return it->second;
}

bool ShaderCache::LoadOrCompile(const ShaderCacheKey& key, Shader& shader)
{
  std::string entry = GetEntryName(key);
  // The second pass is for a blob that is indexed but missing or unreadable. LoadFromCache then
  // drops its m_BinaryNames entry, so CompileToCache no longer finds it and compiles. After a
  // fresh compile LoadFromCache finds the shader in m_Loaded and returns at once.
  for (int nTry = 0; nTry < 2; ++nTry)
  {
    std::string binary;
    if (!CompileToCache(key, entry, shader, binary))
      return false;
    if (LoadFromCache(key, binary, shader))
      return true;
    if (m_BinaryNames.count(entry))
      return false; // the binary is there but did not load: nothing to recompile
  }
  return false;
}

bool ShaderCache::CompileToCache(const ShaderCacheKey& key, const std::string& entry, Shader& shader,
                                 std::string& binary)
{
  // A known digest gives just the blob name here; the shader has no effect from it until
  // LoadFromCache runs.
  if (auto it = m_BinaryNames.find(entry); it != m_BinaryNames.end())
  {
    binary = it->second;
    return true;
  }
  if (!LoadObject(key.name.c_str()))
    return false;
  std::vector<uint8_t> blob;
  blob.reserve(4096);
  if (!shader.CompileEffect(key.name.c_str(), &blob, key.key) ||
      !shader.LoadEffect(key.key, key.name, blob.data(), uint32_t(blob.size()), m_uLoadCount++, false))
    return false;
  // m_Md5 also serves GetEntryName, so each digest has to start with Init.
  m_Md5.Init();
  m_Md5.Update(blob.data(), uint32_t(blob.size()));
  m_Md5.Final();
  binary = m_Md5.GetHexDigest();
  // An empty entry isn't recorded, since one key's blob would then be served to every other key
  // with an empty entry.
  if (!entry.empty())
    m_BinaryNames[entry] = binary;
  m_Loaded[binary] = &shader;
  // A failed write is only reported: the shader already has its effect, and m_Loaded serves the
  // blob name while the cache keeps it.
  if (Corvel::ErrorCategory err = WritePackFile(binary.c_str(), blob.data(), uint32_t(blob.size())))
    CR_PRINT_ERROR(Corvel::g_chDebug, "Failed to save compiled shader %s to cache: %s", key.Text().c_str(), err);
  return true;
}

bool ShaderCache::LoadFromCache(const ShaderCacheKey& key, const std::string& binary, Shader& shader)
{
  // Different keys can compile to identical bytes and so to one blob name; the later shader then
  // shares the effect already loaded.
  if (auto it = m_Loaded.find(binary); it != m_Loaded.end())
  {
    if (it->second.Get() != &shader)
      shader.ShareEffect(*it->second, key.key);
    return true;
  }
  std::vector<char> bytes;
  Corvel::ErrorCategory err = nullptr;
  if (!ReadPackFile(binary.c_str(), bytes, err))
  {
    CR_PRINT_ERROR(Corvel::g_chDebug, "Failed to open %s from shader cache: %s", binary.c_str(), err);
    m_BinaryNames.erase(GetEntryName(key));
    return false;
  }
  if (!shader.LoadEffect(key.key, key.name, bytes.data(), uint32_t(bytes.size()), m_uLoadCount++, true))
  {
    CR_PRINT_ERROR(Corvel::g_chDebug, "Failed to load %s (%s) from shader cache: %s", key.Text().c_str(),
                   binary.c_str(), "");
    // A blob of another format or compiler version, or a damaged one, is
    // as good as missing: compile it again once.
    vd3d::fx::Effect fx;
    std::string why;
    // A blob that reads as Ok keeps its index entry, which makes LoadOrCompile give up, as
    // compiling again would not help.
    if (vd3d::fx::ReadBlob(bytes.data(), bytes.size(), &fx, &why) != vd3d::fx::BlobStatus::Ok)
      m_BinaryNames.erase(GetEntryName(key));
    return false;
  }
  m_Loaded[binary] = &shader;
  return true;
}

// Drops the digest as well as the blob name. With the old digest kept, an edited source would
// still lead to its old blob.
void ShaderCache::ForgetEntry(const ShaderCacheKey& key)
{
  auto it = m_EntryNames.find(key);
  if (it == m_EntryNames.end())
    return;
  if (auto b = m_BinaryNames.find(it->second); b != m_BinaryNames.end())
  {
    m_Loaded.erase(b->second);
    m_BinaryNames.erase(b);
  }
  m_EntryNames.erase(it);
}

void ShaderCache::Clear()
{
  m_Loaded.clear();
  {
    // Only m_Shaders is searched from other threads, so the other maps are cleared without the
    // lock. Shaders that callers still hold live on through their own references.
    std::lock_guard<std::mutex> lock(m_ShaderLock);
    m_Shaders.clear();
  }
  m_EntryNames.clear();
  m_BinaryNames.clear();
}

Corvel::StrID ShaderCache::GetErrorShaderName() const { return g_ErrorShaderName; }
// Affects shaders created from now on; existing ones keep the fallback name they were given.
void ShaderCache::SetErrorShaderName(Corvel::StrID name) { g_ErrorShaderName = name; }

void ShaderCache::RequestReload(const char* pFileName)
{
  std::lock_guard<std::mutex> lock(m_ReloadLock);
  // Names are stored in lower case and compared that way, so "Shaders/A.fx" also matches a shader
  // asked for as "shaders/a.fx".
  if (!m_bReloadAll)
    m_Reloads.insert(Lower(pFileName));
}

void ShaderCache::RequestReloadAll()
{
  std::lock_guard<std::mutex> lock(m_ReloadLock);
  m_bReloadAll = true;
}

void ShaderCache::ProcessReloads(int32_t& nCount, int32_t& nMs)
{
  std::lock_guard<std::mutex> lock(m_ReloadLock);
  nCount = 0;
  if (!m_bReloadAll && m_Reloads.empty())
    return;
  uint32_t uStart = Corvel::GetTimeMs();
  for (auto& [key, shader] : m_Shaders)
  {
    if (!m_bReloadAll && !m_Reloads.count(Lower(key.name.c_str())))
      continue;
    ForgetEntry(key);
    if (!LoadOrCompile(key, *shader))
      UseFallback(*shader);
    ++nCount;
  }
  m_Reloads.clear();
  m_bReloadAll = false;
  // The unsigned difference stays right when the millisecond counter wraps: from 0xFFFFFFF0 to
  // 0x10 gives 32.
  nMs = int32_t(Corvel::GetTimeMs() - uStart);
}

uint16_t ShaderCache::GetShadowBits() const
{
  static const uint16_t kShadow[4] = {0x10, 0x18, 0x08, 0x20};
  int32_t nKind = g_nShadowKind;
  // A kind outside 0 to 3 gives no shadow bits. Kind 2 with an INTZ depth buffer gives 0x08 | 0x80
  // = 0x88.
  uint16_t uBits = nKind >= 0 && nKind < 4 ? kShadow[nKind] : 0;
  if (RenderDevice* pDevice = RenderDevice::GetCurrent())
  {
    vd3d::D3DFORMAT depth = pDevice->GetDepthFormat();
    if (depth == vd3d::D3DFMT_DF24 || depth == vd3d::D3DFMT_INTZ)
      uBits |= 0x80;
    else if (depth == vd3d::D3DFMT_RAWZ)
      uBits |= 0x100;
  }
  return uBits;
}

void ShaderCache::RefreshGlobalKeyBits()
{
  bool bEsm = Pelgin::Var::vistra::Esm != 0;
  uint16_t uBits = GetShadowBits();
  // Old bits of 0 raise no change by themselves, so the first refresh doesn't ask for new shaders
  // over shadow bits. Going from 0x10 to 0x90 does.
  if ((m_uShadowBits != 0 && m_uShadowBits != uBits) || bEsm != m_bEsm)
    g_bShadersChanged = true;
  m_bEsm = bEsm;
  m_uShadowBits = uBits;
}

} // namespace Vistra
