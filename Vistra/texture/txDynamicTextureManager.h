// Texture streaming: a fixed pool of square DXT1/DXT5 slots with full mip
// chains, built from a video-memory budget. Each frame the draws raise a
// priority per streamed texture; the update turns priorities into wanted
// edges, plans loads into slots of that edge or smaller (a texture pushed
// out of a large slot is copied into a free one of half its edge), starts
// at most MaxActiveLoads reads and picks the slot each texture is drawn
// from; until then draws use the texture's fallback. Render thread, under
// the texture-manager lock; RequestReset may come from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "Vistra/device/vdDevice.h"
#include "Vistra/texture/txDtmLending.h"
#include "Vistra/texture/txForcedMaterials.h"

namespace Pelgin {
class GameObject;
}

namespace Vistra {

// The "DTM." variables (defaults as shipped); levels index the edges 4096 down to 128.
struct DtmSettings
{
  static constexpr int kLevels = 6;
  static constexpr int kKinds = 9; // Diffuse, Normal, Gloss, Colorization, EnvMask, AO, SI, MTMask, SSMask

  int nMaxSlotSize = 2048, nMinSlotSize = 256, nVideoMemory = 100; // MB
  int nDxt1Percent = 50, nMaxActiveLoads = 2, nNumActiveLoads = 0;
  int nSuspend = 0, nForceFallbacks = 0, nForceErrorTextures = 0;
  int nReloadDelayMs = 10000, nOverridePriorityThreshold = 40, nUseManagedPool = 1;
  float fDecayFactor = 0.95f;
  int caps[kKinds] = {};
  int slotWeights[kLevels] = {0, 100, 100, 100, 100, 0};
  int dxt1PerLevel[kLevels] = {-1, -1, -1, -1, -1, -1};
};

constexpr uint32_t kFourDxt1 = 0x31545844, kFourDxt5 = 0x35545844;

// Bytes of a square level with side e in its block format: DXT1 packs
// e * e / 2, DXT5 e * e.
inline uint64_t DtmBlockLevelBytes(uint32_t uFourCC, uint32_t uEdge)
{
  const uint64_t u = uint64_t(uEdge) * uEdge;
  return uFourCC == kFourDxt1 ? u / 2 : u;
}

// What streaming needs of the texture store, its reader and the fallbacks.
class IDtmServices
{
public:
  virtual ~IDtmServices() = default;
  virtual uint32_t TickMs() = 0;
  // Width of the largest level, FOURCC format and kind of a texture; false for an unknown index.
  virtual bool Describe(int32_t nTexture, uint32_t* pWidth, uint32_t* pFourCC, int32_t* pKind) = 0;
  // An edge x edge texture with a full chain; null when it cannot be made.
  virtual vd3d::IDirect3DTexture9* CreateSlotTexture(uint32_t uEdge, uint32_t uFourCC, bool bManaged) = 0;
  // A read of the texture's file into the slot texture: a handle or -1.
  virtual int32_t StartRead(int32_t nTexture, vd3d::IDirect3DTexture9* pSlot, bool bManaged) = 0;
  // 2 done, 1 reading, 0 or -1 failed.
  virtual int32_t PollRead(int32_t nRead) = 0;
  virtual void CancelRead(int32_t nRead) = 0;
  virtual void UnlockStaging() = 0;
  // The fallback's texture (null: none) and its region.
  virtual vd3d::IDirect3DBaseTexture9* Fallback(int32_t nTexture, const float** ppRect) = 0;
  virtual vd3d::IDirect3DBaseTexture9* ErrorTexture() = 0;
  virtual vd3d::IDirect3DBaseTexture9* WhiteTexture() = 0;
  // One line for the "Debug" channel.
  virtual void Print(const char* pLine) = 0;
  // A slot dump: the slot's texture as a DDS file at pDdsPath and the file
  // the texture was read from copied to pCopyPath (either may be empty).
  virtual void DumpSlot(vd3d::IDirect3DBaseTexture9* /*pSlot*/, int32_t /*nTexture*/, const char* /*pDdsPath*/,
                        const char* /*pCopyPath*/)
  {
  }
  // Asks for every texture of a forced object's material at the priority.
  virtual void RequestForcedTextures(const MaterialRecord& /*material*/, float /*fPriority*/) {}
  // Bytes the device keeps for one square level of a slot texture.
  virtual uint64_t LevelBytes(uint32_t uFourCC, uint32_t uEdge) { return DtmBlockLevelBytes(uFourCC, uEdge); }
};

struct DtmSlot
{
  enum State : uint32_t { Idle = 0, Loading = 1, Ready = 2 };
  enum Action : uint32_t { None = 0, Load = 1, Copy = 2, Keep = 3 };
  uint32_t uState = Idle;
  uint32_t uEdge = 0;
  uint32_t uFormat = 0; // FOURCC
  int32_t nTexture = -1;
  float fPriority = 0.0f;
  vd3d::IDirect3DTexture9* pTexture = nullptr;
  int32_t nRead = -1;
  uint32_t uNotBefore = 0; // ms tick
  uint32_t uAction = None;
  int32_t nActionArg = -1;
  float fActionPriority = 0.0f;
};

struct DtmSlotUsage
{
  int32_t nTotal = 0, nUsed = 0, nNeeded = 0;
};

// What the slot overlay draws with: filled rectangles, a texture (by its
// handle, whose image the slot holds) over a rectangle in white, and a line
// of the overlay font. Coordinates in pixels.
class IDtmOverlayPainter
{
public:
  virtual ~IDtmOverlayPainter() = default;
  virtual void Fill(float x0, float y0, float x1, float y1, uint32_t uArgb) = 0;
  virtual void Texture(float x0, float y0, float x1, float y1, int32_t nTexture) = 0;
  virtual void Text(float x, float y, uint32_t uArgb, const char* pText) = 0;
};

class CDynamicTextureManager
{
public:
  CDynamicTextureManager(IDtmServices& services, DtmSettings& settings);
  ~CDynamicTextureManager();

  // Builds the slot pool from the budget (cancelling every read first).
  void Reset();
  void RequestReset() { m_bResetRequested = true; }
  bool IsResetRequested() const { return m_bResetRequested; }
  void BeginFrame();
  // Raises the texture's priority for this frame.
  void RequestPriority(int32_t nTexture, float fPriority);
  void Update();
  vd3d::IDirect3DBaseTexture9* GetDeviceTexture(int32_t nTexture);
  // Left u, top v, right u, bottom v of the image inside what GetDeviceTexture gives.
  const float* GetTexCoordRect(int32_t nTexture);
  void QueueUncache(int32_t nTexture) { m_Uncache.push_back(nTexture); }
  void CancelAllReads();
  void Flush();
  void OnDeviceLost();
  bool OnDeviceRestore();
  void SetDebugTextures(bool bOn) { m_bDebugTextures = bOn; }
  // Objects whose textures are asked for at full size every frame, from
  // the copies of their materials the frames hand over. The set holds plain
  // pointers, never read: an object must be removed before it goes away.
  static constexpr float kForcedPriority = 2000000.0f;
  void AddForcedObject(const Pelgin::GameObject* pObject);
  void RemoveForcedObject(const Pelgin::GameObject* pObject);
  size_t ForcedObjectCount() const;
  std::vector<const Pelgin::GameObject*> ForcedObjects() const;
  // Replaces the materials of the listed objects still in the set; the
  // others keep theirs (a frame may find no model for an object).
  void SetForcedMaterials(const std::vector<ForcedMaterials>& copies);
  // This frame's request for the texture so far (-1 when none).
  float RequestedPriority(int32_t nTexture) const;
  // Saves the slot's texture as a DDS at the next frame start (a later request replaces it).
  // The debug overlay of the slots of one edge in the rectangle (x0, y0, x1,
  // y1): a dark background, then a square per slot with its format, state,
  // texture, priority and texture index. Under the texture-manager lock.
  void DrawSlots(const float rect[4], uint32_t uEdge, IDtmOverlayPainter& painter);
  // The side of the overlay's squares for n slots in a W x H rectangle.
  static float OverlaySquareSide(uint32_t uSlots, float fWidth, float fHeight);
  void RequestDump(int32_t nSlot, std::string ddsPath, std::string copyPath)
  {
    m_nDumpSlot = nSlot;
    m_DumpPath = std::move(ddsPath);
    m_DumpCopyPath = std::move(copyPath);
  }
  // Memory lending (txDtmLending.h); the requests answer true when the
  // event is to be posted now.
  DtmLending& Lending() { return m_Lending; }
  bool RequestMemoryYield(int32_t nBytes) { return m_Lending.RequestMemoryYield(nBytes); }
  bool RequestMemoryReclaim() { return m_Lending.RequestMemoryReclaim(); }
  bool MemoryYielded() const { return m_Lending.MemoryYielded(); }
  static float& PriorityBoost();

  // A texture's wanted edge for a priority: the largest halving of its width within twice the demand, capped per kind.
  uint32_t WantedSize(float fPriority, uint32_t uWidth, int32_t nKind) const;
  DtmSlotUsage SlotUsage(uint32_t uEdge, uint32_t uFourCC) const;
  const std::vector<DtmSlot>& Slots() const { return m_Slots; }
  int32_t DisplayedSlot(int32_t nTexture) const;
  int32_t LoadingSlot(int32_t nTexture) const;

private:
  void CreateSlot(uint32_t uFourCC, uint32_t uEdge);
  void PrintSlots(int nDxt1, int nDxt5);
  void DecayPriorities();
  void ProcessUncache();
  void BuildRequests();
  int PlanSlot(int32_t nTexture, float fPriority, uint32_t uEdge, uint32_t uFourCC, uint32_t uNow, int32_t nExclude);
  int32_t FindCandidate(int32_t nTexture, float fPriority, uint32_t uEdge, uint32_t uFourCC, uint32_t uNow,
                        bool* pHolds);
  void ApplyPlans();
  void ApplySlot(uint32_t uSlot);
  void StartLoad(uint32_t uSlot, int32_t nTexture);
  void PollLoad(uint32_t uSlot);
  void ClearSlot(uint32_t uSlot);
  void CopySlot(uint32_t uDest, int32_t nSource);
  void GrowTables(int32_t nTexture);
  uint32_t WantedFor(int32_t nTexture, float fPriority);

  IDtmServices& m_Services;
  DtmSettings& m_Settings;
  std::vector<DtmSlot> m_Slots;
  std::map<uint32_t, std::vector<uint32_t>> m_SlotsBySize;
  std::vector<float> m_Requested;
  std::vector<int32_t> m_Displayed, m_Loading;
  std::vector<bool> m_Planned;
  struct Request
  {
    int32_t nTexture;
    float fPriority;
  };
  std::vector<Request> m_Requests;
  std::vector<int32_t> m_Uncache;
  uint32_t m_uDecayClock = 0;
  uint32_t m_uStartTick = 0;
  uint32_t m_uMinRequestEdge = 128;
  uint64_t m_uAllocatedBytes = 0;
  bool m_bDebugTextures = false;
  int32_t m_nDumpSlot = -1;
  std::string m_DumpPath, m_DumpCopyPath;
  std::atomic<bool> m_bResetRequested{false};
  DtmLending m_Lending;
  mutable std::mutex m_ForcedLock; // taken inside the texture-manager lock
  std::map<const Pelgin::GameObject*, std::vector<MaterialRecord>> m_Forced;
};

} // namespace Vistra
