// The texture manager: every texture the renderer draws with is known by a
// handle from its file name. Handles index the texture store's records, are
// given out in registration order and never reused; -1 means none. Any
// thread may call; one recursive lock guards the manager and its store, except
// that a draw's lookups of a loaded texture read the record's draw cache alone.
// Device textures are made, filled and released on the render thread only:
// reloads and releases asked for elsewhere are queued and carried out by
// ProcessQueuedRequests. Errors come back as texts (null on success).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Vistra/device/vdDevice.h"
#include "Vistra/texture/txDynamicTextureManager.h"
#include "Vistra/texture/txTextureLowLevel.h"

namespace Corvel {
class IAsyncReader;
}

namespace Vistra {

class FallbackTextureSet;
class DtmDeviceHooks;
struct MaterialRecord;

// The priority each of a material's nine textures is asked for at the given
// draw priority: kind weight x |TextureRequestFactor| x priority x the kind's
// own picked factor (Factors[0] when the material bits have the kind's first
// mask, else Factors[1] with its second, else 0). A kind without a texture or
// with a weight not above 0 gets -1 (no request).
void MaterialTexturePriorities(const MaterialRecord& material, float fPriority, const float* pKindWeights,
                               float* pOut);

// The scripts' view of the manager.
class ITextureManager
{
public:
  virtual ~ITextureManager() = default;
  // The handle of the name (case ignored), registered when new; -1 for no name.
  virtual int32_t GetTextureHandle(const char* pName) = 0;
  // As GetTextureHandle, but -1 when the name is new and resolves to no file.
  virtual int32_t FindOrLoadTexture(const char* pName) = 0;
  // True when the handle's texture has a file and no read in progress.
  virtual bool IsTextureLoaded(int32_t nHandle) const = 0;
  // Prints the store's records (sizes and paths) on the renderer's channel.
  virtual void DumpStore() = 0;
};

class TextureManager final : public ITextureManager
{
public:
  static constexpr const char* kErrorTexture = "Common/ui/system/gold-master-error.dds";

  // The readers are handed to the store (null: the engine's own).
  explicit TextureManager(Corvel::IAsyncReader* pSyncFiles = nullptr, Corvel::IAsyncReader* pAsyncFiles = nullptr,
                          Corvel::IAsyncReader* pHeaderFiles = nullptr);
  ~TextureManager() override;

  // The device, its largest texture size, and the calling thread as the render thread.
  void SetDevice(vd3d::IDirect3DDevice9* pDevice, uint32_t uMaxWidth, uint32_t uMaxHeight);
  void SetRenderThread(std::thread::id id) { m_RenderThread = id; }
  CTextureLowLevel& Store() { return *m_pStore; }
  FallbackTextureSet& TextureSetAtlas() { return *m_pSetAtlas; }
  FallbackTextureSet& StreamingAtlas() { return *m_pStreamingAtlas; }
  std::recursive_mutex& Lock() { return m_Lock; }

  // ITextureManager.
  int32_t GetTextureHandle(const char* pName) override { return GetTextureHandle(pName, 0); }
  int32_t FindOrLoadTexture(const char* pName) override { return FindOrLoadTexture(pName, 0); }
  bool IsTextureLoaded(int32_t h) const override { return IsTextureReady(h); }
  void DumpStore() override;

  // Registration with a load mode (0 ordinary, 1 streamed, 2 immediate, 4 immediate and owned).
  int32_t GetTextureHandle(const char* pName, int32_t nMode);
  int32_t FindOrLoadTexture(const char* pName, int32_t nMode);
  // -1 when the name is not registered; registers nothing.
  int32_t FindTexture(const char* pName);
  // The texture a draw binds: its own, an atlas substitute, or the error texture.
  vd3d::IDirect3DBaseTexture9* GetDeviceTexture(int32_t h);
  // Left, top, right, bottom of the image inside what GetDeviceTexture binds.
  const float* GetTexCoordRect(int32_t h);
  void GetTextureSize(int32_t h, int32_t* pWidth, int32_t* pHeight, int32_t* pLevels);
  const char* GetTextureName(int32_t h);
  const char* GetTexturePath(int32_t h);
  uint32_t GetTextureFormat(int32_t h);
  vd3d::IDirect3DBaseTexture9* GetLoadedTexture(int32_t h);
  bool IsTextureReading(int32_t h) const;
  bool IsTextureReady(int32_t h) const;
  const char* ReloadTexture(int32_t h, const char* pPath, bool bWatch);
  void ReleaseTexture(int32_t h);
  void ReleaseTextureByName(const char* pName);
  void CancelTextureRead(int32_t h);
  int32_t PollAsyncLoad(int32_t h);
  int32_t NewTextureRecord(const char* pPath);
  int32_t NewCustomTextureRecord();
  void SetTexturePriority(int32_t h, float fPriority, int32_t nKind);
  // Raises the streaming priorities of the material's textures (see MaterialTexturePriorities).
  void RequestMaterialTextures(const MaterialRecord* pMaterial, float fPriority);
  // The per-kind weights of material requests: 1.0 each until streaming
  // frames read them from the kind priority variables.
  float GetKindWeight(int32_t nKind) const { return m_fKindWeights[nKind]; }
  // Objects whose textures streaming keeps at full size, while streaming
  // exists: the script function ForceHiResTextures adds and removes them,
  // and the engine removes an object that leaves the world.
  void AddHiResObject(const Pelgin::GameObject* pObject);
  void RemoveHiResObject(const Pelgin::GameObject* pObject);
  // The frame builder reads the set under the game lock and copies the
  // materials those objects' models draw with into its frame; the render
  // side hands the copies back here, and streaming asks for their textures
  // from them. Empty while streaming does not exist.
  std::vector<const Pelgin::GameObject*> HiResObjects();
  void SetHiResMaterials(const std::vector<ForcedMaterials>& copies);
  // Streaming on builds (or restores) the slot pool; off flushes it and frees the slot textures.
  void SetMode(bool bStreaming);
  // The streaming manager and its settings; null until streaming was first switched on.
  CDynamicTextureManager* Streaming() { return m_pDtm.get(); }
  DtmSettings& StreamingSettings() { return *m_pDtmSettings; }
  // Off: the settings stay as set through StreamingSettings (tests); on (the
  // default): they follow the "DTM." variables every frame.
  void SetStreamingSettingsFromVariables(bool bOn) { m_bDtmFromVars = bOn; }
  bool IsStreaming() const { return m_bStreaming; }
  void Update();
  void ProcessQueuedRequests();
  void ReleaseAllTextures();
  bool AreFallbacksLoaded();
  void ReleaseFallbacks();

  // Start-up data: texture lists, header files, atlases.
  void LoadTextureLists();
  void LoadHeaderFiles();
  bool ReadLooseHeader(const char* pPath);
  void ApplyTextureSet(const char* pFallbackFolder);
  void LoadTextureSetAtlases();

private:
  bool OnRenderThread() const { return std::this_thread::get_id() == m_RenderThread; }
  bool Valid(int32_t h) const { return m_pStore->IsValid(h); }
  const char* ReloadNow(int32_t h, const char* pPath);
  void ApplyQueue(std::vector<int32_t>& queue, bool bForced);
  void LoadKindWeights();
  void LoadHeaderFile(const std::string& path);

  // Taken after the particles' render lock (a reset holds it while the hooks
  // take this one); the statistics list's lock is never taken under it.
  mutable std::recursive_mutex m_Lock;
  std::unique_ptr<CTextureLowLevel> m_pStore;
  std::unique_ptr<FallbackTextureSet> m_pSetAtlas, m_pStreamingAtlas;
  bool m_bStreaming = false;
  std::thread::id m_RenderThread;
  std::vector<int32_t> m_ReloadAndWatch, m_ForcedReloads, m_WatchList;
  std::mutex m_ReleaseLock;
  std::vector<int32_t> m_ReleaseQueue;
  int32_t m_nErrorTexture = -1;
  std::unique_ptr<DtmSettings> m_pDtmSettings;
  std::unique_ptr<IDtmServices> m_pDtmServices;
  std::unique_ptr<CDynamicTextureManager> m_pDtm;
  bool m_bDtmFromVars = true;
  // Made with the device: streaming's entries in the reset and statistics lists.
  std::unique_ptr<DtmDeviceHooks> m_pDtmHooks;
  float m_fKindWeights[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
};

} // namespace Vistra
