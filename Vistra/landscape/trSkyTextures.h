// The sky's texture records on the engine's texture manager.
#pragma once

#include <mutex>

#include "Vistra/landscape/trSky.h"
#include "Vistra/texture/txTextureManager.h"

namespace Vistra {

class SkyTextures final : public ISkyTextures
{
public:
  explicit SkyTextures(TextureManager& textures) : m_Textures(textures) {}
  int32_t NewRecord(const char* pPath) override
  {
    std::lock_guard<std::recursive_mutex> guard(m_Textures.Lock());
    return m_Textures.NewTextureRecord(pPath);
  }
  const char* Reload(int32_t h, const char* pPath) override { return m_Textures.ReloadTexture(h, pPath, false); }
  // Polling also finishes a read that has completed.
  bool IsReading(int32_t h) override { return m_Textures.PollAsyncLoad(h) == 1; }
  bool IsLoaded(int32_t h) override { return m_Textures.IsTextureReady(h); }

private:
  TextureManager& m_Textures;
};

} // namespace Vistra
