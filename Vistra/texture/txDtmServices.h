// Streaming's view of the texture manager: records, the store's DDS reader,
// the streaming fallback atlas and the device. Called with the
// texture-manager lock held, on the render thread.
#pragma once

#include "Vistra/texture/txDynamicTextureManager.h"

namespace Vistra {

class TextureManager;

class TextureManagerDtmServices final : public IDtmServices
{
public:
  explicit TextureManagerDtmServices(TextureManager& manager) : m_Manager(manager) {}

  uint32_t TickMs() override;
  bool Describe(int32_t nTexture, uint32_t* pWidth, uint32_t* pFourCC, int32_t* pKind) override;
  vd3d::IDirect3DTexture9* CreateSlotTexture(uint32_t uEdge, uint32_t uFourCC, bool bManaged) override;
  int32_t StartRead(int32_t nTexture, vd3d::IDirect3DTexture9* pSlot, bool bManaged) override;
  int32_t PollRead(int32_t nRead) override;
  void CancelRead(int32_t nRead) override;
  void UnlockStaging() override;
  vd3d::IDirect3DBaseTexture9* Fallback(int32_t nTexture, const float** ppRect) override;
  vd3d::IDirect3DBaseTexture9* ErrorTexture() override;
  vd3d::IDirect3DBaseTexture9* WhiteTexture() override;
  void Print(const char* pLine) override;
  void DumpSlot(vd3d::IDirect3DBaseTexture9* pSlot, int32_t nTexture, const char* pDdsPath,
                const char* pCopyPath) override;
  void RequestForcedTextures(const MaterialRecord& material, float fPriority) override;
  uint64_t LevelBytes(uint32_t uFourCC, uint32_t uEdge) override;

private:
  TextureManager& m_Manager;
};

} // namespace Vistra
