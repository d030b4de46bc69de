// Streaming's services over the texture manager.
#include "Vistra/texture/txDtmServices.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "Corvel/core/crChannels.h"
#include "Corvel/core/crDebug.h"
#include "Corvel/fs/fsUtil.h"
#include "Corvel/os/osClock.h"
#include "Vistra/device/vdTextureTools.h"
#include "Vistra/device/vdTracingDevice.h"
#include "Vistra/render/reEngineFile.h"
#include "Vistra/texture/txFallbackTextureSet.h"
#include "Vistra/texture/txTextureManager.h"

namespace Vistra {

using namespace vd3d;

uint32_t TextureManagerDtmServices::TickMs() { return Corvel::OS::GetTickCount(); }

bool TextureManagerDtmServices::Describe(int32_t nTexture, uint32_t* pWidth, uint32_t* pFourCC, int32_t* pKind)
{
  CTextureLowLevel& store = m_Manager.Store();
  // The outputs stay untouched for an unknown index, so a caller has to check the result or preset
  // its variables.
  if (!store.IsValid(nTexture))
    return false;
  const TextureRecord& record = store.GetRecord(nTexture);
  *pWidth = uint32_t(std::max(record.nWidth, 0));
  *pFourCC = record.uFormat; // the DXT formats' codes are their FOURCCs
  *pKind = record.nKind;
  return true;
}

IDirect3DTexture9* TextureManagerDtmServices::CreateSlotTexture(uint32_t uEdge, uint32_t uFourCC, bool bManaged)
{
  IDirect3DDevice9* pDevice = m_Manager.Store().GetDevice();
  IDirect3DTexture9* pTexture = nullptr;
  // Zero levels makes Direct3D build the full mip chain. The managed pool does not accept dynamic
  // usage, so the flag switches usage and pool together. Default-pool textures must be released
  // before the device can be reset, which OnDeviceLost in the streaming manager does.
  if (!pDevice || pDevice->CreateTexture(uEdge, uEdge, 0, bManaged ? 0 : D3DUSAGE_DYNAMIC, D3DFORMAT(uFourCC),
                                         bManaged ? D3DPOOL_MANAGED : D3DPOOL_DEFAULT, &pTexture, nullptr) != S_OK) {
    CR_PRINT_ERROR(Corvel::g_chVistra, "DTM: no slot texture of %u texels\n", uEdge);
    return nullptr;
  }
  return pTexture;
}

uint64_t TextureManagerDtmServices::LevelBytes(uint32_t uFourCC, uint32_t uEdge)
{
  const vd3d::CoreDevice* pCore = vd3d::CoreOf(m_Manager.Store().GetDevice());
  // Decoded blocks take 4 bytes a texel: a 1024 level then counts 4194304 bytes, against 524288
  // packed as DXT1 or 1048576 as DXT5.
  return pCore && pCore->KeepsBlocksDecoded() ? uint64_t(uEdge) * uEdge * 4 : DtmBlockLevelBytes(uFourCC, uEdge);
}

int32_t TextureManagerDtmServices::StartRead(int32_t nTexture, IDirect3DTexture9* pSlot, bool)
{
  CTextureLowLevel& store = m_Manager.Store();
  if (!store.IsValid(nTexture) || !pSlot || store.RawRecord(nTexture).path.IsEmpty())
    return -1;
  // The store lock first, as every other read start takes it: the reader
  // resolves the name through the store while it holds its own lock.
  std::lock_guard<std::recursive_mutex> storeLock(store.StoreLock());
  return store.SelectedReader().StartRead(store.RawRecord(nTexture).path.c_str(), pSlot, true);
}

int32_t TextureManagerDtmServices::PollRead(int32_t nRead) { return m_Manager.Store().SelectedReader().Poll(nRead); }

void TextureManagerDtmServices::CancelRead(int32_t nRead) { m_Manager.Store().SelectedReader().Cancel(nRead); }

void TextureManagerDtmServices::UnlockStaging() { m_Manager.Store().SelectedReader().UnlockStagingTextures(); }

IDirect3DBaseTexture9* TextureManagerDtmServices::Fallback(int32_t nTexture, const float** ppRect)
{
  *ppRect = m_Manager.StreamingAtlas().GetRect(nTexture);
  return m_Manager.StreamingAtlas().GetDeviceTexture(nTexture);
}

IDirect3DBaseTexture9* TextureManagerDtmServices::ErrorTexture()
{
  return m_Manager.GetDeviceTexture(m_Manager.GetTextureHandle(TextureManager::kErrorTexture));
}

IDirect3DBaseTexture9* TextureManagerDtmServices::WhiteTexture()
{
  return m_Manager.GetDeviceTexture(m_Manager.GetTextureHandle("common/ui/system/white.dds"));
}

void TextureManagerDtmServices::Print(const char* pLine)
{
  size_t uLength = std::strlen(pLine);
  // Some of the manager's lines end in a newline and some do not, so one is added where it is
  // missing. The length is tested first because an empty string has no last character to look at.
  CR_PRINT(Corvel::g_chDebug, "%s%s", pLine, uLength && pLine[uLength - 1] == '\n' ? "" : "\n");
}

// Both files go through the engine's file system; the DDS is written beside
// its name and renamed over it. Failures are logged and the dump goes on.
void TextureManagerDtmServices::DumpSlot(IDirect3DBaseTexture9* pSlot, int32_t nTexture, const char* pDdsPath,
                                         const char* pCopyPath)
{
  std::vector<uint8_t> bytes;
  if (pDdsPath && *pDdsPath) {
    // The image is encoded in memory first, so a failed encode never reaches the file system.
    if (D3DXSaveTextureToFileInMemory(&bytes, D3DXIFF_DDS, pSlot) != S_OK)
      CR_PRINT_ERROR(Corvel::g_chDebug, "[DTM] slot texture not encoded for %s\n", pDdsPath);
    else if (Corvel::ErrorCategory err = WriteEngineFile(pDdsPath, bytes))
      CR_PRINT_ERROR(Corvel::g_chDebug, "[DTM] %s not written: %s\n", pDdsPath, err);
  }
  // A slot that holds no texture carries index -1, so the index is checked before its path is
  // asked for. The copy does not depend on the DDS: it is tried even when that failed or was not
  // wanted.
  const char* pSource = m_Manager.Store().IsValid(nTexture) ? m_Manager.GetTexturePath(nTexture) : nullptr;
  if (!pCopyPath || !*pCopyPath || !pSource || !*pSource)
    return;
  if (Corvel::ErrorCategory err = Corvel::FS::CopyFile(pSource, pCopyPath, true))
    CR_PRINT_ERROR(Corvel::g_chDebug, "[DTM] %s not copied to %s: %s\n", pSource, pCopyPath, err);
}

void TextureManagerDtmServices::RequestForcedTextures(const MaterialRecord& material, float fPriority)
{
  m_Manager.RequestMaterialTextures(&material, fPriority);
}

} // namespace Vistra
