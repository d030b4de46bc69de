// The one place shaders come from. A shader is asked for by source file and
// key; the cache hands out one shared Shader per (file, key), giving it an
// effect loaded from a blob kept in the cache's pack or, when the pack has
// none, compiled from the source and then stored. Blobs are stored under the
// MD5 of their bytes; "index.txt" maps (file, defines) texts to source digests
// and digests to blobs. "shaders.lst" names shaders to warm a few per frame.
// The pack lives in memory while open and is written back only when it
// changed, to a temporary file moved over the old one in one step.
// Render side, one call at a time; only the reload requests take a lock and
// may come from any thread. Off the render thread GetShader never creates.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Corvel/core/crRefCounted.h"
#include "Corvel/core/crStrID.h"
#include "Vistra/shader/reShader.h"
#include "Vistra/shader/reShaderKey.h"

namespace Vistra {

class IShaderCache
{
public:
  virtual ~IShaderCache() = default;
  // The shared shader of (name, key); null when it is new and bCreate is false.
  virtual void GetShader(Corvel::RCPtr<Shader>& out, Corvel::StrID name, const ShaderKey& key, bool bCreate) = 0;
  virtual void GetShaderByName(Corvel::RCPtr<Shader>& out, Corvel::StrID name) = 0;
  // Takes the shadow and depth bits and the ESM switch from the renderer.
  virtual void RefreshGlobalKeyBits() = 0;
  virtual Corvel::StrID GetErrorShaderName() const = 0;
  virtual void SetErrorShaderName(Corvel::StrID name) = 0;
  // Queues a source file (any thread); ignored while a reload of all is queued.
  virtual void RequestReload(const char* pFileName) = 0;
  virtual void RequestReloadAll() = 0;
  // Recompiles what was queued; nCount 0 (and nMs untouched) when nothing was.
  virtual void ProcessReloads(int32_t& nCount, int32_t& nMs) = 0;
  // Closes the pack, forgets every shader and opens "vistra.ShaderCachePath" in mode 2.
  virtual void Reopen() = 0;
  // Requests up to two shaders of the list; false once the list is done.
  virtual bool PreloadStep() = 0;
  virtual uint32_t GetLoadCount() const = 0;
  // Mode 0: index only; 1: preload the whole list now; 2: preload by PreloadStep.
  virtual void Open(const char* pPackPath, int32_t nMode) = 0;
};

// A new cache; its owner deletes it (which writes the index and the pack).
std::unique_ptr<IShaderCache> CreateShaderCache();
// The bits every key takes from the settings before a lookup: exponential
// shadow maps (bEsm), the light buffer's encoding ("EXPLIGHT") and the
// deferred type in effect ("DL" or "DS"); gloss maps forced off.
void ApplyGlobalKeyBits(ShaderKey& key, bool bEsm);

// The renderer's shadow kind for the key bits: 0 NV, 1 FP, 2 ATI, 3 XBOX, else none.
void SetShaderShadowKind(int32_t nKind);
// Set when the global key bits changed in a way that needs new shaders.
bool TakeShadersChanged();

} // namespace Vistra

namespace Vistra {

// The renderer's cache, for code that draws without one of its own (gr);
// null before renderer start-up.
IShaderCache* GetShaderCache();
void SetShaderCache(IShaderCache* pCache);

} // namespace Vistra
