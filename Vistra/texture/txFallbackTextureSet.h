// A fallback texture set: per texture handle, the rectangle of a small
// substitute inside a shared atlas texture, read from atlas folders'
// "index.bin" files. The texture manager draws a substitute while a texture
// is missing or still loading. No lock of its own: the texture manager's
// lock covers every call.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Vistra/device/vdDevice.h"

namespace Vistra {

class TextureManager;

class FallbackTextureSet
{
public:
  struct Entry
  {
    int32_t nAtlas = -1;
    float rect[4] = {0, 0, 1, 1}; // uMin, vMin, uMax, vMax in the atlas
    int32_t nLoad = -1;           // the atlas file's read, -1 none
    int32_t nLoadState = 0;       // 1 while loading
  };

  explicit FallbackTextureSet(TextureManager& manager) : m_Manager(manager) {}

  // Empties the accepted names, then reads them (one a line) from the file when given.
  void LoadNameList(const char* pPath);
  // Reads folder + "index.bin" and enters its records under their handles.
  void LoadIndex(const std::string& folder, int32_t nFlags);
  // The entry's rectangle; (0, 0, 1, 1) outside the entries or without an atlas.
  const float* GetRect(int32_t h) const;
  int32_t GetAtlas(int32_t h) const;
  vd3d::IDirect3DBaseTexture9* GetDeviceTexture(int32_t h);
  // Width, height and levels of the handle's region; (0, 0, 0x7fffffff) unknown.
  void GetTextureSize(int32_t h, int32_t* pWidth, int32_t* pHeight, int32_t* pLevels);
  // Creates each distinct atlas texture from its DDS header and starts its read.
  void StartLoads();
  // True when no atlas read is still running.
  bool PollLoads();
  void ReleaseAll();
  void Clear();
  size_t GetEntryCount() const { return m_Entries.size(); }

private:
  bool IsAccepted(const std::string& name) const;

  TextureManager& m_Manager;
  std::vector<Entry> m_Entries;
  std::vector<std::string> m_Accepted;
};

} // namespace Vistra
