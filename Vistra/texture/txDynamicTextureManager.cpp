// Texture streaming: the slot pool, frame requests and draw-time lookups.
#include "Vistra/texture/txDynamicTextureManager.h"

#include <algorithm>
#include <cstdio>

#include "Vistra/device/vdTextureTools.h"

namespace Vistra {

using namespace vd3d;

namespace {

// Owns the pool of slot textures and the tables that tie texture indices to slots. Reset drops the
// old pool and fills the memory budget with new slots. BeginFrame wipes the last frame's requests,
// so it must run before the draws raise new ones through RequestPriority; GetDeviceTexture and
// GetTexCoordRect then answer from the displayed slot or the fallback. m_Displayed and m_Loading
// hold a slot index per texture, -1 for none, and m_SlotsBySize lists by edge the slots whose
// texture could be made.
const float kWholeRect[4] = {0.0f, 0.0f, 1.0f, 1.0f};

} // namespace

float& CDynamicTextureManager::PriorityBoost()
{
  static float s_fBoost = 1.0f;
  return s_fBoost;
}

CDynamicTextureManager::CDynamicTextureManager(IDtmServices& services, DtmSettings& settings)
    : m_Services(services), m_Settings(settings), m_uStartTick(services.TickMs())
{
}

// Cancels reads and releases textures through the services, so these must still exist at this
// point.
CDynamicTextureManager::~CDynamicTextureManager() { OnDeviceLost(); }

uint32_t CDynamicTextureManager::WantedSize(float fPriority, uint32_t uWidth, int32_t nKind) const
{
  uint32_t uWant = uint32_t(std::max(0.0f, PriorityBoost() * fPriority));
  uint32_t uSize = uWidth;
  // Width 2048 with a demand of 300 goes to 1024, then 512, and stops because 512 is not above
  // 600. A demand of 0 runs all the way down to 0.
  while (uSize > 2 * uWant)
    uSize /= 2;
  if (nKind >= 0 && nKind < DtmSettings::kKinds) {
    // A cap of 0 or less means the kind has no limit.
    int nCap = m_Settings.caps[nKind];
    if (nCap > 0 && uSize >= uint32_t(nCap))
      uSize = uint32_t(nCap);
  }
  return uSize;
}

uint32_t CDynamicTextureManager::WantedFor(int32_t nTexture, float fPriority)
{
  uint32_t uWidth = 0, uFourCC = 0;
  int32_t nKind = -1;
  if (!m_Services.Describe(nTexture, &uWidth, &uFourCC, &nKind))
    return 0;
  return WantedSize(fPriority, uWidth, nKind);
}

void CDynamicTextureManager::Reset()
{
  // Cleared before the rebuild, so a change that arrives while it runs raises the flag again and
  // is not lost.
  m_bResetRequested = false;
  // Must come before the slots are cleared: they hold plain pointers, and their textures and reads
  // could no longer be released or cancelled afterwards.
  OnDeviceLost();
  m_Slots.clear();
  m_Loading.clear();
  m_Displayed.clear();
  m_SlotsBySize.clear();
  m_uMinRequestEdge = uint32_t(m_Settings.nMinSlotSize / 2);
  // Widened to 64 bits before the shift from megabytes to bytes, so 4096 MB and more do not
  // overflow. A negative setting gives an empty pool.
  uint64_t uBudget = uint64_t(std::max(m_Settings.nVideoMemory, 0)) << 20;
  m_uAllocatedBytes = 0;
  char szLine[96];
  std::snprintf(szLine, sizeof szLine, "[DTM] DTM starting in %d mb", m_Settings.nVideoMemory);
  m_Services.Print(szLine);
  // Weighted round robin over (edge, format): each round adds every level's
  // weight times its share; the largest sum makes the next slot.
  int64_t accum[DtmSettings::kLevels][2] = {};
  int nCount[2] = {};
  while (m_uAllocatedBytes < uBudget) {
    for (int i = 0; i < DtmSettings::kLevels; ++i) {
      int nShare = m_Settings.dxt1PerLevel[i] != -1 ? m_Settings.dxt1PerLevel[i] : m_Settings.nDxt1Percent;
      // With the default settings each sum of the four weighted levels grows by 100 * 50 = 5000 a
      // round. Round one picks 2048 DXT1, the first of the equals, and sets it to zero; round two
      // finds 2048 DXT5 at 10000, round three 1024 DXT1 at 15000.
      accum[i][0] += int64_t(m_Settings.slotWeights[i]) * nShare;
      accum[i][1] += int64_t(m_Settings.slotWeights[i]) * (100 - nShare);
    }
    int64_t nBest = 0;
    int nLevel = -1, nFormat = 1;
    for (int i = 0; i < DtmSettings::kLevels; ++i) {
      int nEdge = 4096 >> i;
      if (nEdge < m_Settings.nMinSlotSize || nEdge > m_Settings.nMaxSlotSize)
        continue;
      for (int f = 0; f < 2; ++f) {
        if (accum[i][f] > nBest) {
          nBest = accum[i][f];
          nLevel = i;
          nFormat = f;
        }
      }
    }
    // Happens when no edge within the size limits has a positive sum. Without this exit the
    // allocated bytes would never grow and the loop would not end.
    if (nLevel < 0)
      break;
    ++nCount[nFormat];
    accum[nLevel][nFormat] = 0;
    uint32_t uEdge = 4096u >> nLevel, uFourCC = nFormat == 0 ? kFourDxt1 : kFourDxt5;
    // The budget counts what the device really keeps: a device that stores
    // blocks decoded holds four to eight times their bytes.
    if (uBudget - m_uAllocatedBytes < m_Services.LevelBytes(uFourCC, uEdge))
      break;
    CreateSlot(uFourCC, uEdge);
  }
  PrintSlots(nCount[0], nCount[1]);
}

void CDynamicTextureManager::CreateSlot(uint32_t uFourCC, uint32_t uEdge)
{
  DtmSlot slot;
  slot.uEdge = uEdge;
  slot.uFormat = uFourCC;
  slot.uNotBefore = m_Services.TickMs();
  slot.pTexture = m_Services.CreateSlotTexture(uEdge, uFourCC, m_Settings.nUseManagedPool != 0);
  // The index is read before the slot is appended, so it is the slot's own. A slot without a
  // texture still enters m_Slots, where OnDeviceRestore can try again, but is not listed by size.
  if (slot.pTexture)
    m_SlotsBySize[uEdge].push_back(uint32_t(m_Slots.size()));
  m_Slots.push_back(slot);
  // Adds the whole chain: a 256 DXT5 slot in packed blocks counts 65536 + 16384 + ... + 1 = 87381
  // bytes. A slot whose texture failed counts too, which keeps Reset's loop moving towards its
  // end.
  for (uint32_t e = uEdge; e >= 1; e /= 2)
    m_uAllocatedBytes += m_Services.LevelBytes(uFourCC, e);
}

void CDynamicTextureManager::PrintSlots(int nDxt1, int nDxt5)
{
  m_Services.Print("[DTM] DTM Reset slots:\n");
  char szLine[96];
  for (int nShift = 11; nShift >= 0; --nShift) {
    uint32_t uEdge = 1u << nShift;
    auto nSlots = std::count_if(m_Slots.begin(), m_Slots.end(), [uEdge](const DtmSlot& s) { return s.uEdge == uEdge; });
    if (nSlots == 0)
      continue;
    std::snprintf(szLine, sizeof szLine, "[DTM]     %d - %d\n", int(uEdge), int(nSlots));
    m_Services.Print(szLine);
  }
  std::snprintf(szLine, sizeof szLine, "[DTM] dxt1 slots created: %d", nDxt1);
  m_Services.Print(szLine);
  std::snprintf(szLine, sizeof szLine, "[DTM] dxt5 slots created: %d", nDxt5);
  m_Services.Print(szLine);
}

void CDynamicTextureManager::BeginFrame()
{
  // Taken and cleared at once, so a dump request is served a single time, or dropped if its slot
  // does not exist or has no texture.
  int32_t nDump = m_nDumpSlot;
  m_nDumpSlot = -1;
  if (nDump >= 0 && size_t(nDump) < m_Slots.size() && m_Slots[size_t(nDump)].pTexture) {
    const DtmSlot& slot = m_Slots[size_t(nDump)];
    m_Services.DumpSlot(slot.pTexture, slot.nTexture, m_DumpPath.c_str(), m_DumpCopyPath.c_str());
  }
  // Has to precede the forced requests below, which would otherwise be wiped.
  std::fill(m_Requested.begin(), m_Requested.end(), -1.0f);
  // Held while the services raise the requests. The mutex is not recursive, so nothing called from
  // there may add, remove or list forced objects.
  std::lock_guard<std::mutex> lock(m_ForcedLock);
  for (const auto& [pObject, materials] : m_Forced)
    for (const MaterialRecord& material : materials)
      m_Services.RequestForcedTextures(material, kForcedPriority);
}

void CDynamicTextureManager::AddForcedObject(const Pelgin::GameObject* pObject)
{
  std::lock_guard<std::mutex> lock(m_ForcedLock);
  // An object already in the set keeps the materials it has.
  if (pObject)
    m_Forced.try_emplace(pObject);
}

void CDynamicTextureManager::RemoveForcedObject(const Pelgin::GameObject* pObject)
{
  std::lock_guard<std::mutex> lock(m_ForcedLock);
  m_Forced.erase(pObject);
}

size_t CDynamicTextureManager::ForcedObjectCount() const
{
  std::lock_guard<std::mutex> lock(m_ForcedLock);
  return m_Forced.size();
}

std::vector<const Pelgin::GameObject*> CDynamicTextureManager::ForcedObjects() const
{
  // The caller gets a copy to walk without the lock. Objects may leave the set meanwhile, which is
  // why SetForcedMaterials looks each one up again.
  std::lock_guard<std::mutex> lock(m_ForcedLock);
  std::vector<const Pelgin::GameObject*> objects;
  objects.reserve(m_Forced.size());
  for (const auto& entry : m_Forced)
    objects.push_back(entry.first);
  return objects;
}

// A copy made before its object left the set (or before the set was emptied)
// is dropped: the object may be gone by now.
void CDynamicTextureManager::SetForcedMaterials(const std::vector<ForcedMaterials>& copies)
{
  std::lock_guard<std::mutex> lock(m_ForcedLock);
  for (const ForcedMaterials& copy : copies) {
    auto it = m_Forced.find(copy.pObject);
    if (it != m_Forced.end())
      it->second = copy.materials;
  }
}

float CDynamicTextureManager::RequestedPriority(int32_t nTexture) const
{
  return nTexture >= 0 && size_t(nTexture) < m_Requested.size() ? m_Requested[size_t(nTexture)] : -1.0f;
}

void CDynamicTextureManager::GrowTables(int32_t nTexture)
{
  size_t uNeed = size_t(nTexture) + 1;
  if (m_Requested.size() < uNeed)
    m_Requested.resize(uNeed, 0.0f);
  // m_Loading has no size test of its own, so whoever clears one of the two tables must clear the
  // other as well.
  if (m_Displayed.size() < uNeed) {
    m_Displayed.resize(uNeed, -1);
    m_Loading.resize(uNeed, -1);
  }
}

void CDynamicTextureManager::RequestPriority(int32_t nTexture, float fPriority)
{
  if (nTexture < 0)
    return;
  GrowTables(nTexture);
  // The highest request of the frame wins, whatever the order of the draws.
  m_Requested[size_t(nTexture)] = std::max(m_Requested[size_t(nTexture)], fPriority);
}

int32_t CDynamicTextureManager::DisplayedSlot(int32_t nTexture) const
{
  return nTexture >= 0 && size_t(nTexture) < m_Displayed.size() ? m_Displayed[size_t(nTexture)] : -1;
}

int32_t CDynamicTextureManager::LoadingSlot(int32_t nTexture) const
{
  return nTexture >= 0 && size_t(nTexture) < m_Loading.size() ? m_Loading[size_t(nTexture)] : -1;
}

IDirect3DBaseTexture9* CDynamicTextureManager::GetDeviceTexture(int32_t nTexture)
{
  const float* pRect = nullptr;
  // The overrides come before the slot lookup and rank in this order: error textures, fallbacks,
  // debug white.
  if (m_Settings.nForceErrorTextures)
    return m_Services.ErrorTexture();
  if (m_Settings.nForceFallbacks)
    return m_Services.Fallback(nTexture, &pRect);
  if (m_bDebugTextures)
    return m_Services.WhiteTexture();
  int32_t nSlot = DisplayedSlot(nTexture);
  if (nSlot >= 0 && size_t(nSlot) < m_Slots.size())
    return m_Slots[size_t(nSlot)].pTexture;
  return m_Services.Fallback(nTexture, &pRect);
}

const float* CDynamicTextureManager::GetTexCoordRect(int32_t nTexture)
{
  // A slot holds the whole image, while a fallback may be just a region of its texture.
  if (!m_Settings.nForceFallbacks && DisplayedSlot(nTexture) >= 0)
    return kWholeRect;
  const float* pRect = nullptr;
  m_Services.Fallback(nTexture, &pRect);
  return pRect ? pRect : kWholeRect;
}

DtmSlotUsage CDynamicTextureManager::SlotUsage(uint32_t uEdge, uint32_t uFourCC) const
{
  DtmSlotUsage usage;
  for (size_t i = 0; i < m_Slots.size(); ++i) {
    const DtmSlot& s = m_Slots[i];
    if (s.uFormat != uFourCC)
      continue;
    if (s.uEdge == uEdge) {
      ++usage.nTotal;
      // Counts a slot only if its texture is drawn from this very slot, so a texture held by two
      // slots counts once. An empty slot looks up -1, which matches no index.
      usage.nUsed += DisplayedSlot(s.nTexture) == int32_t(i) ? 1 : 0;
    }
    uint32_t uWidth = 0, uFormat = 0;
    int32_t nKind = -1;
    // Tested for slots of every edge: a texture sitting in a 512 slot but wanting 1024 adds to the
    // need for 1024.
    if (s.nTexture >= 0 && m_Services.Describe(s.nTexture, &uWidth, &uFormat, &nKind) &&
        WantedSize(s.fPriority, uWidth, nKind) == uEdge)
      ++usage.nNeeded;
  }
  return usage;
}

void CDynamicTextureManager::CancelAllReads()
{
  for (DtmSlot& s : m_Slots) {
    if (s.uState == DtmSlot::Loading && s.nRead != -1)
      m_Services.CancelRead(s.nRead);
  }
  std::fill(m_Loading.begin(), m_Loading.end(), -1);
}

void CDynamicTextureManager::Flush()
{
  for (uint32_t i = 0; i < m_Slots.size(); ++i) {
    if (m_Slots[i].uState == DtmSlot::Loading && m_Slots[i].nRead != -1)
      m_Services.CancelRead(m_Slots[i].nRead);
    ClearSlot(i);
  }
  // Emptying is enough, as the lookups answer -1 past the end and GrowTables makes room again.
  m_Loading.clear();
  m_Displayed.clear();
}

void CDynamicTextureManager::OnDeviceLost()
{
  for (DtmSlot& s : m_Slots) {
    // The read goes first, because it is filling the texture released below.
    if (s.uState == DtmSlot::Loading && s.nRead != -1)
      m_Services.CancelRead(s.nRead);
    if (s.pTexture)
      s.pTexture->Release();
    s.pTexture = nullptr;
    s.uState = DtmSlot::Idle;
    s.nTexture = -1;
    s.nRead = -1;
    s.uAction = DtmSlot::None;
  }
  m_Services.UnlockStaging();
  // The slots stay, with their edge and format, so that OnDeviceRestore can make their textures
  // again.
  m_Displayed.clear();
  m_SlotsBySize.clear();
  m_Loading.clear();
}

bool CDynamicTextureManager::OnDeviceRestore()
{
  // Expects OnDeviceLost to have run: the texture pointers are overwritten without a release, and
  // the indices are appended to size lists that must be empty or they would appear twice.
  for (uint32_t i = 0; i < m_Slots.size(); ++i) {
    DtmSlot& s = m_Slots[i];
    s.pTexture = m_Services.CreateSlotTexture(s.uEdge, s.uFormat, m_Settings.nUseManagedPool != 0);
    if (s.pTexture)
      m_SlotsBySize[s.uEdge].push_back(i);
  }
  return true;
}

} // namespace Vistra
