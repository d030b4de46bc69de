// Texture preloading a few at a time: the DDS, TGA and BMP files below the
// folders the scripts list in the global table "textures", one texture
// registered and created per step, so a loading screen keeps drawing. Steps
// run on the render thread (they create device textures).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Corvel/core/crProgressiveLoad.h"

namespace Vistra {

class TextureManager;

class TexturesProgressiveLoad final : public Corvel::IProgressiveLoad
{
public:
  // The folders to preload; false when there is no table to read them from.
  using FolderSource = std::function<bool(std::vector<std::string>&)>;

  // Without a source the folders come from the script table "textures".
  explicit TexturesProgressiveLoad(TextureManager& manager, FolderSource source = nullptr);

  void Begin() override {}
  bool Step() override;
  bool IsDone() override { return m_bDone; }
  void End() override;

  const std::vector<std::string>& GetFiles() const { return m_Files; }

private:
  bool Collect();

  TextureManager& m_Manager;
  FolderSource m_Source;
  bool m_bStarted = false;
  std::vector<std::string> m_Files;
  uint32_t m_uNext = 0;
  bool m_bDone = false;
};

// The values of the script table "textures" as text; false without the table.
bool ReadScriptTextureFolders(std::vector<std::string>& folders);

} // namespace Vistra
