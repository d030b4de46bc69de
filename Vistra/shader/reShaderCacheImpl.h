// The shader cache's implementation, shared by its two source files.
#pragma once

#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "Corvel/core/crMD5.h"
#include "Corvel/fs/fsFileSystem.h"
#include "Vistra/shader/reShaderCache.h"

namespace Vistra {

// Holds the cache's lookup key, its hash and the class that ties the maps together. A key leads
// through m_EntryNames to a digest, through m_BinaryNames to a blob name and through m_Loaded to a
// shader that already has the effect, while m_Shaders answers repeated lookups directly. Only
// m_Shaders and the reload queue have locks; the other maps belong to the render thread.
struct ShaderCacheKey
{
  Corvel::StrID name;
  ShaderKey key;

  friend bool operator==(const ShaderCacheKey& a, const ShaderCacheKey& b)
  {
    return a.name == b.name && a.key == b.key;
  }
  // The file name followed by the key's text form.
  std::string Text() const { return std::string(name.c_str()) + FormatShaderDefines(key); }
};

struct ShaderCacheKeyHash
{
  // Must use the same two fields as operator==, so that equal keys hash alike. Hashes 2 for the
  // name and 5 for the key give 62 ^ 5 = 59.
  size_t operator()(const ShaderCacheKey& k) const noexcept
  {
    return std::hash<Corvel::StrID>()(k.name) * 31u ^ std::hash<ShaderKey>()(k.key);
  }
};

class ShaderCache final : public IShaderCache
{
public:
  ShaderCache();
  ~ShaderCache() override;

  void GetShader(Corvel::RCPtr<Shader>& out, Corvel::StrID name, const ShaderKey& key, bool bCreate) override;
  void GetShaderByName(Corvel::RCPtr<Shader>& out, Corvel::StrID name) override;
  // GetShader with or without the key adjustment (the preload list keeps its keys).
  void FindOrCreate(Corvel::RCPtr<Shader>& out, Corvel::StrID name, const ShaderKey& key, bool bCreate,
                    bool bAdjust);
  void RefreshGlobalKeyBits() override;
  Corvel::StrID GetErrorShaderName() const override;
  void SetErrorShaderName(Corvel::StrID name) override;
  void RequestReload(const char* pFileName) override;
  void RequestReloadAll() override;
  void ProcessReloads(int32_t& nCount, int32_t& nMs) override;
  void Reopen() override;
  bool PreloadStep() override;
  uint32_t GetLoadCount() const override { return m_uLoadCount; }
  void Open(const char* pPackPath, int32_t nMode) override;

private:
  // reShaderCache_pack.cpp
  Corvel::ErrorCategory OpenPack(const char* pPath);
  void ClosePack();
  void ReadIndex();
  void WriteIndex();
  bool ReadPackFile(const char* pName, std::vector<char>& out, Corvel::ErrorCategory& err);
  // Returns null on success, otherwise the reason for the failure.
  Corvel::ErrorCategory WritePackFile(const char* pName, const void* pData, uint32_t uSize);
  // reShaderCache.cpp
  void Clear();
  // The reference points into m_EntryNames and dies when ForgetEntry or Clear removes the entry,
  // so LoadOrCompile works on a copy.
  const std::string& GetEntryName(const ShaderCacheKey& key);
  bool LoadOrCompile(const ShaderCacheKey& key, Shader& shader);
  bool CompileToCache(const ShaderCacheKey& key, const std::string& entry, Shader& shader, std::string& binary);
  bool LoadFromCache(const ShaderCacheKey& key, const std::string& binary, Shader& shader);
  void ForgetEntry(const ShaderCacheKey& key);
  void AdjustKey(ShaderKey& key) const;
  uint16_t GetShadowBits() const;
  void UseFallback(Shader& shader);

  std::unordered_map<ShaderCacheKey, std::string, ShaderCacheKeyHash> m_EntryNames;
  std::unordered_map<std::string, std::string> m_BinaryNames;
  // Holds a reference, so a shader lives on here after its last user lets go, ready to share its
  // effect.
  std::unordered_map<std::string, Corvel::RCPtr<Shader>> m_Loaded;
  // Written on the render thread only, under m_ShaderLock, so other threads may look up.
  std::unordered_map<ShaderCacheKey, Corvel::RCPtr<Shader>, ShaderCacheKeyHash> m_Shaders;
  mutable std::mutex m_ShaderLock;

  std::string m_PackPath;
  Corvel::RCPtr<Corvel::IBlock> m_PackBlock;
  Corvel::RCPtr<Corvel::IFileSystem> m_Pack;
  bool m_bModified = false;

  std::vector<std::string> m_List;
  size_t m_uNextLine = 0;

  Corvel::MD5Hash m_Md5;
  // Goes up with each LoadEffect call, even a failing one, and its value before the step is passed
  // on as the load serial.
  uint32_t m_uLoadCount = 0;
  // Atomic, like m_bEsm, because FindOrCreate reads both on whichever thread asks, outside
  // m_ShaderLock.
  std::atomic<uint16_t> m_uShadowBits{0};
  std::atomic<bool> m_bEsm{false};
  std::thread::id m_RenderThread;
  // Above zero while UseFallback fetches the error shader.
  int m_nFallbackDepth = 0;

  // Guards the two reload members below, which RequestReload and RequestReloadAll may change from
  // any thread.
  std::mutex m_ReloadLock;
  std::set<std::string> m_Reloads;
  bool m_bReloadAll = false;
};

} // namespace Vistra
