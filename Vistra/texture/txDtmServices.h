// Streaming's view of the texture manager: records, the store's DDS reader,
// the streaming fallback atlas and the device. Called with the
// texture-manager lock held, on the render thread.
#pragma once

#include <functional>

#include "Vistra/texture/txDynamicTextureManager.h"

namespace Vistra {

class TextureManager;
struct MaterialRecord;

// The material a forced object shows now (null: none): its render object's
// current entity state, that state's material entry with the render
// object's current key (else the first), looked up in the material manager.
// Nothing installs it yet, so forced objects request nothing: the lookup runs
// on the render thread, where an object's render handle may be released by
// the script thread at any moment; it needs the frame builder to copy each
// forced object's material records under the game lock first.
using ForcedObjectMaterialLookup = std::function<const MaterialRecord*(const Pelgin::GameObject&)>;
ForcedObjectMaterialLookup& ForcedObjectMaterials();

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
  void RequestForcedTextures(const Pelgin::GameObject& object, float fPriority) override;

private:
  TextureManager& m_Manager;
};

} // namespace Vistra
