// The renderer's side of the scripts' texture functions: the texture
// manager, the synthetic textures and the blend images behind ILuaTextures.
// The shell makes one at start-up and hands it to SetLuaTextures.
#pragma once

#include "Pelgin/luaLib/luaTexture.h"

namespace Vistra {

class BlendImageSet;
class SynthTextures;
class TextureManager;

class LuaTextureBridge final : public Pelgin::ILuaTextures
{
public:
  LuaTextureBridge(TextureManager& manager, SynthTextures& synth, BlendImageSet& images)
      : m_Manager(manager), m_Synth(synth), m_Images(images)
  {
  }

  int32_t GetTextureId(const char* pName) override;
  int32_t CreateSynthTex(int32_t nWidth, int32_t nHeight, const char* pFormat, bool bOption) override;
  void DestroySynthTex(int32_t h) override;
  void GetTextureSize(int32_t h, int32_t* pWidth, int32_t* pHeight) override;
  const char* GetTextureFormat(int32_t h) override;
  void SaveTextureToFile(int32_t h, const char* pPath) override;
  int32_t LoadBlendImage(const char* pPath) override;
  void FreeBlendImage(int32_t nImage) override;
  bool MeasureBlendImage(int32_t nImage, int32_t* pWidth, int32_t* pHeight) override;
  void BlendImages(int32_t hTarget, std::vector<int32_t> images, int32_t nOption) override;
  int32_t CreateCustomTexture() override;
  const char* LoadCustomTexture(int32_t h, const char* pPath) override;
  bool GetCustomTextureStatus(int32_t h, std::string* pName) override;

private:
  TextureManager& m_Manager;
  SynthTextures& m_Synth;
  BlendImageSet& m_Images;
};

} // namespace Vistra
