// The light registry: slots, bit sets, registration and the per-frame walk.
#include "Vistra/scene/scLights.h"

#include <array>
#include <cmath>
#include <memory>
#include <unordered_map>

#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Corvel/core/crChannels.h"
#include "Corvel/core/crDebug.h"
#include "Vistra/frame/frClipVolume.h"
#include "Vistra/scene/scVolumeLightBake.h"

namespace Vistra::Lights {

namespace {

namespace Var = Pelgin::Var::vistra;

constexpr int32_t kChunkSize = 512;
// The limit is 512 * 1024 = 524288 records; past it AppendRecord fails and a light stays without a
// slot.
constexpr int32_t kMaxChunks = 1024; // half a million lights
constexpr int32_t kVolumeLights = 50;

// The table: chunks that never move once made, so a record's address holds
// for the run. The chunk count only grows, under the lock.
struct Table
{
  // A fixed array of pointers lets the table grow without moving a record, where one growing
  // vector would invalidate pointers to them. The memory itself belongs to the owned list.
  std::array<std::atomic<LightRecord*>, kMaxChunks> chunks{};
  std::vector<std::unique_ptr<LightRecord[]>> owned;
  std::atomic<int32_t> nSize{0};
  // One bit per slot: used means an owner holds the slot, active means the light was seen lately
  // and is walked each frame. A light may be used without being active.
  std::vector<uint32_t> used, active;
};

// Recursive because the locked functions call one another: ReleaseLightObject calls
// UnregisterLight, and RegisterLocked calls SetFlagsOfSlot.
std::recursive_mutex g_Lock;
Table g_Table;
// Flags set for an object that has no record yet; registration of its owner takes them over and
// erases the entry.
std::unordered_map<const void*, uint32_t> g_Pending; // under g_Lock
// The owners of light objects, by game object; under g_Lock.
std::unordered_map<const void*, std::shared_ptr<LightOwner>> g_Objects;
std::atomic<int32_t> g_nFrame{0};
std::atomic<int32_t (*)(const std::string&)> g_pfnMask{nullptr};

// Answers null for -1 and for slots past the end, which lets callers pass an owner's slot without
// checking that it is registered. Slot 513 is record 1 of chunk 1.
LightRecord* RecordAt(int32_t nSlot)
{
  if (nSlot < 0 || nSlot >= g_Table.nSize.load(std::memory_order_acquire))
    return nullptr;
  LightRecord* pChunk = g_Table.chunks[size_t(nSlot / kChunkSize)].load(std::memory_order_acquire);
  return pChunk ? &pChunk[nSlot % kChunkSize] : nullptr;
}

void SetBit(std::vector<uint32_t>& bits, int32_t n, bool bOn)
{
  // The set grows on demand, so a slot from a newly made chunk needs no preparation.
  if (size_t(n / 32) >= bits.size())
    bits.resize(size_t(n / 32) + 1, 0u);
  uint32_t uBit = 1u << (n % 32);
  bits[size_t(n / 32)] = bOn ? bits[size_t(n / 32)] | uBit : bits[size_t(n / 32)] & ~uBit;
}

// Appends one fresh record, making a chunk when the last one is full. Lock held.
bool AppendRecord()
{
  int32_t n = g_Table.nSize.load(std::memory_order_relaxed);
  if (n >= kChunkSize * kMaxChunks)
    return false;
  auto& chunk = g_Table.chunks[size_t(n / kChunkSize)];
  // A chunk may already be there after ResetForTest, which sets the size to 0 but keeps the
  // memory; it is then used again as it stands.
  if (!chunk.load(std::memory_order_relaxed)) {
    g_Table.owned.push_back(std::make_unique<LightRecord[]>(kChunkSize));
    chunk.store(g_Table.owned.back().get(), std::memory_order_release);
  }
  // The size is published after the chunk pointer, so a reader that sees the new size also finds
  // the chunk.
  g_Table.nSize.store(n + 1, std::memory_order_release);
  return true;
}

// The lowest clear bit of the used set, or the table size when none is free.
int32_t FindFreeSlot()
{
  int32_t nSize = g_Table.nSize.load(std::memory_order_relaxed);
  for (size_t w = 0; w < g_Table.used.size(); ++w) {
    // A full word must be skipped, because __builtin_ctz is undefined for the zero that its
    // complement would be.
    if (g_Table.used[w] == ~0u)
      continue;
    // The lowest set bit of the complement is the lowest free slot: a word ending in 0111 gives 3.
    // The set may have more bits than the table has records; with all 512 taken, bit 512 is clear
    // but lies outside, and the table size is answered instead.
    int32_t n = int32_t(w * 32) + __builtin_ctz(~g_Table.used[w]);
    return n < nSize ? n : nSize;
  }
  return nSize;
}

// Stamps the current light frame and makes the light active, which restarts the count after which
// UpdateAll would retire it.
void MarkSeen(LightRecord& r, int32_t nSlot)
{
  r.m_frameSeen = g_nFrame.load(std::memory_order_relaxed);
  SetBit(g_Table.active, nSlot, true);
  r.m_flags |= elfSeen;
}

// Gives the owner the lowest free slot, or a new record when none is free. Lock held, table made,
// and the owner must not hold a slot already, since the old one would stay marked as used. With
// the table full the owner's slot is left as it was.
void RegisterLocked(LightOwner& owner)
{
  int32_t nSlot = FindFreeSlot();
  if (nSlot == g_Table.nSize.load(std::memory_order_relaxed) && !AppendRecord())
    return;
  LightRecord& r = *RecordAt(nSlot);
  // Drops everything the slot's last light left, its release frame included; UpdateAll skips
  // records that still carry one.
  r = LightRecord{};
  r.m_pOwner = &owner;
  owner.nSlot = nSlot;
  MarkSeen(r, nSlot);
  UpdateRecord(r, g_nFrame.load(std::memory_order_relaxed));
  SetBit(g_Table.used, nSlot, true);
  auto pending = owner.pObject ? g_Pending.find(owner.pObject) : g_Pending.end();
  if (pending != g_Pending.end()) {
    // The pending word replaces the flags the record has by now, so the seen bit just set by
    // MarkSeen is carried over. Going through SetFlagsOfSlot also allocates a volume light when
    // the pending flags ask for one.
    SetFlagsOfSlot(nSlot, pending->second | (r.m_flags & elfSeen));
    g_Pending.erase(pending);
  }
}

// The table starts with 512 fresh records and 32 empty words per bit set. Lock held.
void EnsureTable()
{
  if (g_Table.nSize.load(std::memory_order_relaxed) != 0)
    return;
  for (int32_t i = 0; i < kChunkSize; ++i)
    AppendRecord();
  // 32 words cover 1024 slots, twice the records made here; SetBit extends the sets beyond that.
  g_Table.used.assign(32, 0u);
  g_Table.active.assign(32, 0u);
}

} // namespace

void ResetForTest()
{
  std::lock_guard<std::recursive_mutex> lock(g_Lock);
  // The records are wiped while the size still covers them, as AppendRecord does not clear the
  // ones it takes up again.
  for (int32_t i = 0; i < g_Table.nSize.load(); ++i)
    *RecordAt(i) = LightRecord{};
  g_Table.nSize.store(0);
  g_Pending.clear();
  g_Objects.clear();
  EnsureTable();
  g_nFrame.store(0);
  GetVolumeLightBaker().Reset();
}

void RegisterLight(LightOwner& owner)
{
  std::lock_guard<std::recursive_mutex> lock(g_Lock);
  EnsureTable();
  RegisterLocked(owner);
}

// Calling it twice does no harm: the first call sets the owner's slot to -1, for which no record
// is found.
void UnregisterLight(LightOwner& owner)
{
  std::lock_guard<std::recursive_mutex> lock(g_Lock);
  LightRecord* p = RecordAt(owner.nSlot);
  if (!p)
    return;
  // Kept aside because the owner's slot is reset before the used bit is cleared at the end.
  int32_t nSlot = owner.nSlot;
  SetBit(g_Table.active, nSlot, false);
  owner.nSlot = -1;
  p->m_radius = 0.0001f;
  p->m_frameReleased = g_nFrame.load(std::memory_order_relaxed);
  p->m_flags = 0;
  p->m_brightness = 0.0f;
  if (p->m_volumeLight >= 0)
    ReleaseVolumeLight(p->m_volumeLight);
  p->m_volumeLight = -1;
  // The owner may be freed right after: the released record forgets it.
  p->m_pOwner = nullptr;
  // From here on the slot can go to the next light that registers.
  SetBit(g_Table.used, nSlot, false);
}

// One owner per object: a second call answers the existing one and ignores the initial values. The
// slot of the copy is reset first, so it reads -1 if registration finds no room.
std::shared_ptr<LightOwner> AddLightObject(const void* pObject, const LightOwner& initial)
{
  std::lock_guard<std::recursive_mutex> lock(g_Lock);
  std::shared_ptr<LightOwner>& p = g_Objects[pObject];
  if (p)
    return p;
  p = std::make_shared<LightOwner>(initial);
  p->nSlot = -1;
  p->pObject = pObject;
  EnsureTable();
  RegisterLocked(*p);
  return p;
}

std::shared_ptr<LightOwner> FindLightObject(const void* pObject)
{
  std::lock_guard<std::recursive_mutex> lock(g_Lock);
  auto it = g_Objects.find(pObject);
  return it == g_Objects.end() ? nullptr : it->second;
}

void ReleaseLightObject(const void* pObject)
{
  std::lock_guard<std::recursive_mutex> lock(g_Lock);
  // Done even when the object has no owner, so that flags left under this address do not pass to a
  // later object made at the same place.
  g_Pending.erase(pObject);
  auto it = g_Objects.find(pObject);
  if (it == g_Objects.end())
    return;
  // The record points to the owner without sharing it, so it must let go before the map's
  // reference is dropped. Whoever else still holds the owner then sees slot -1.
  UnregisterLight(*it->second);
  g_Objects.erase(it);
}

// Point and spot lights use their position and radius in hundredths: 500 gives 5.0. Box lights get
// a sphere around the whole box. Other types answer false with a zero sphere.
bool GetLightSphere(const LightOwner& owner, Corvel::Vec3F& centre, float& fRadius)
{
  uint32_t uType = owner.words[2] >> 24;
  const Corvel::Point& p = owner.visualPos;
  centre = {float(p.x) * 0.01f, float(p.y) * 0.01f, float(p.z) * 0.01f};
  fRadius = 0.0f;
  if (uType == eLightTypePoint || uType == eLightTypeSpot) {
    fRadius = float(owner.words[4]) * 0.01f;
    return true;
  }
  if (uType != eLightTypeBox) {
    centre = {0.0f, 0.0f, 0.0f};
    return false;
  }
  // For a box of 200 x 400 x 400 the halves are 100, 200 and 200: the centre moves 2.0 along the
  // turned -z axis, as the light stands at the top, and the radius is the half diagonal, 300 or
  // 3.0.
  int32_t hx = int32_t(owner.words[3]) / 2, hy = int32_t(owner.words[4]) / 2, hz = int32_t(owner.words[8]) / 2;
  // The factor turns the stored angle into radians: 5400 gives about 1.5708, a quarter turn.
  Corvel::Mat4F turn = Corvel::Mat4RotationAxis(owner.axis, float(owner.nAngle) * 0.0002908882f);
  Corvel::Vec3F down = Corvel::Vec3TransformNormal({0.0f, 0.0f, -float(hz)}, turn);
  centre = Corvel::Vec3Add(centre, Corvel::Vec3Scale(down, 0.01f));
  float fLen = std::sqrt(float(hx) * float(hx) + float(hy) * float(hy) + float(hz) * float(hz));
  fRadius = fLen > 0.0f ? fLen * 0.01f : 0.0f;
  return true;
}

void OnLightObjectVisible(LightOwner& owner, const ClipVolume& volume)
{
  Corvel::Vec3F centre;
  float fRadius = 0.0f;
  GetLightSphere(owner, centre, fRadius);
  // Tested before the lock is taken, so lights outside the volume cost no locking and their seen
  // frame is left to age.
  if (volume.ClassifySphere(centre, fRadius, ClipVolume::kAllPlanes) == ClipVolume::Outside)
    return;
  std::lock_guard<std::recursive_mutex> lock(g_Lock);
  EnsureTable();
  // An owner without a slot, for instance because the table was full, gets another try each time
  // it is visible.
  if (owner.nSlot < 0)
    RegisterLocked(owner);
  if (LightRecord* p = RecordAt(owner.nSlot))
    MarkSeen(*p, owner.nSlot);
}

void UpdateAll(int32_t nGameTime, int32_t nRealTime, const SceneColors& colors)
{
  std::lock_guard<std::recursive_mutex> lock(g_Lock);
  int32_t nFrame = g_nFrame.load(std::memory_order_relaxed);
  for (size_t w = 0; w < g_Table.active.size(); ++w) {
    // Walks a copy of the word, lowest bit first, so clearing the slot's own bit below does not
    // disturb the loop.
    for (uint32_t bits = g_Table.active[w]; bits; bits &= bits - 1u) {
      int32_t nSlot = int32_t(w * 32) + __builtin_ctz(bits);
      LightRecord* p = RecordAt(nSlot);
      if (!p || p->m_frameReleased != kNever)
        continue;
      // Unseen for more than two light frames: out of the active set.
      if (p->m_frameSeen != kNever && std::abs(nFrame - p->m_frameSeen) > 2) {
        // A light last seen in frame 10 is still updated in frame 12 and retired in frame 13. It
        // keeps its slot and used bit, and MarkSeen brings it back.
        SetBit(g_Table.active, nSlot, false);
        p->m_flags &= ~elfSeen;
        continue;
      }
      UpdateRecord(*p, nFrame);
      EvaluateColor(*p, nGameTime, nRealTime, colors);
    }
  }
}

// The visitor runs with the registry lock held; it may call back into the registry on the same
// thread, but should be short, as other threads wait.
void EnumActiveLights(IVisibleLightEnum& e)
{
  std::lock_guard<std::recursive_mutex> lock(g_Lock);
  for (size_t w = 0; w < g_Table.active.size(); ++w)
    for (uint32_t bits = g_Table.active[w]; bits; bits &= bits - 1u)
      e.Visit(int32_t(w * 32) + __builtin_ctz(bits));
}

void VisitActiveLights(void (*pfn)(const LightRecord& r, void* pUser), void* pUser)
{
  std::lock_guard<std::recursive_mutex> lock(g_Lock);
  for (size_t w = 0; w < g_Table.active.size(); ++w)
    for (uint32_t bits = g_Table.active[w]; bits; bits &= bits - 1u)
      if (LightRecord* p = RecordAt(int32_t(w * 32) + __builtin_ctz(bits)))
        pfn(*p, pUser);
}

// Takes a snapshot that can be read after the lock is gone; records[i] belongs to slots[i], and
// both vectors lose their old contents.
void CopyActiveLights(std::vector<int32_t>& slots, std::vector<LightRecord>& records)
{
  slots.clear();
  records.clear();
  std::lock_guard<std::recursive_mutex> lock(g_Lock);
  for (size_t w = 0; w < g_Table.active.size(); ++w) {
    for (uint32_t bits = g_Table.active[w]; bits; bits &= bits - 1u) {
      int32_t nSlot = int32_t(w * 32) + __builtin_ctz(bits);
      if (LightRecord* p = RecordAt(nSlot)) {
        slots.push_back(nSlot);
        records.push_back(*p);
      }
    }
  }
}

// Answers a copy made under the lock; on a bad slot the output is left untouched.
bool GetRecord(int32_t nSlot, LightRecord& out)
{
  std::lock_guard<std::recursive_mutex> lock(g_Lock);
  LightRecord* p = RecordAt(nSlot);
  if (!p)
    return false;
  out = *p;
  return true;
}

bool GetFlags(const LightOwner& owner, uint32_t& uFlags)
{
  // Taken here already, so that the owner's slot cannot be released between reading it and using
  // it.
  std::lock_guard<std::recursive_mutex> lock(g_Lock);
  return GetFlagsOfSlot(owner.nSlot, uFlags);
}

bool SetFlags(const LightOwner& owner, uint32_t uFlags)
{
  std::lock_guard<std::recursive_mutex> lock(g_Lock);
  return SetFlagsOfSlot(owner.nSlot, uFlags);
}

bool GetFlagsOfSlot(int32_t nSlot, uint32_t& uFlags)
{
  std::lock_guard<std::recursive_mutex> lock(g_Lock);
  LightRecord* p = RecordAt(nSlot);
  if (!p)
    return false;
  uFlags = p->m_flags;
  return true;
}

bool SetTypeOfSlot(int32_t nSlot, uint32_t uType)
{
  std::lock_guard<std::recursive_mutex> lock(g_Lock);
  LightRecord* p = RecordAt(nSlot);
  if (!p)
    return false;
  // Replaces the type bits only, where SetFlagsOfSlot overwrites the whole word.
  p->m_flags = (p->m_flags & ~kTypeMask) | (uType & kTypeMask);
  return true;
}

// A volume-light record is taken only by a light that has none, and given
// back when the flag goes.
bool SetFlagsOfSlot(int32_t nSlot, uint32_t uFlags)
{
  std::lock_guard<std::recursive_mutex> lock(g_Lock);
  LightRecord* p = RecordAt(nSlot);
  if (!p)
    return false;
  // The seen bit is overwritten too; a caller that wants to keep it has to pass it in, as
  // RegisterLocked does.
  p->m_flags = uFlags;
  // A failed allocation leaves the index negative, so the next call with the flag set tries again.
  if ((uFlags & elfVolumeLight) && p->m_volumeLight < 0)
    p->m_volumeLight = AllocVolumeLight(nSlot);
  else if (!(uFlags & elfVolumeLight) && p->m_volumeLight >= 0) {
    ReleaseVolumeLight(p->m_volumeLight);
    p->m_volumeLight = -1;
  }
  return true;
}

void SetPendingFlags(const void* pObject, uint32_t uValue, bool bTypeOnly)
{
  std::lock_guard<std::recursive_mutex> lock(g_Lock);
  uint32_t& u = g_Pending[pObject];
  // A new entry starts at 0. Setting flags and then a type keeps the other flags; in the reverse
  // order the full word also replaces the type.
  u = bTypeOnly ? (u & ~kTypeMask) | (uValue & kTypeMask) : uValue;
}

bool GetPendingFlags(const void* pObject, uint32_t& uFlags)
{
  std::lock_guard<std::recursive_mutex> lock(g_Lock);
  auto it = g_Pending.find(pObject);
  if (it == g_Pending.end())
    return false;
  uFlags = it->second;
  return true;
}

void ForgetPendingFlags(const void* pObject)
{
  std::lock_guard<std::recursive_mutex> lock(g_Lock);
  g_Pending.erase(pObject);
}

const LightConstant g_LightConstants[9] = {
    {"elfCastShadow", int32_t(elfCastShadow)},
    {"elfCastShadowImportant", int32_t(elfCastShadowImportant)},
    {"elfHasSpecular", int32_t(elfHasSpecular)},
    {"elfScaleMask", int32_t(elfScaleMask)},
    {"elfVolumeLight", int32_t(elfVolumeLight)},
    {"eLightTypePoint", int32_t(eLightTypePoint)},
    {"eLightTypeSpot", int32_t(eLightTypeSpot)},
    {"eLightTypeBox", int32_t(eLightTypeBox)},
    {"eLightTypeDir", int32_t(eLightTypeDir)},
};

int32_t GetTableSize()
{
  std::lock_guard<std::recursive_mutex> lock(g_Lock);
  // Makes the table when it is still empty, so the answer is at least 512.
  EnsureTable();
  return g_Table.nSize.load();
}

int32_t GetFrame() { return g_nFrame.load(std::memory_order_relaxed); }
void NextFrame() { g_nFrame.fetch_add(1, std::memory_order_relaxed); }

void SetMaskTextureLookup(int32_t (*pfn)(const std::string&)) { g_pfnMask.store(pfn); }

int32_t LookUpMaskTexture(const std::string& name)
{
  // Loaded once, so the pointer tested is the one called even if the lookup is being replaced.
  auto pfn = g_pfnMask.load();
  return pfn ? pfn(name) : -1;
}

// The records live with the baker, which also ends a bake of a record being freed.
int32_t AllocVolumeLight(int32_t nOwnerSlot)
{
  const int32_t n = GetVolumeLightBaker().Allocate(nOwnerSlot);
  if (n < 0)
    CR_PRINT(Corvel::g_chVistra, "Light %d has no volume light: all %d records are taken\n", nOwnerSlot,
             kVolumeLights);
  return n;
}

void ReleaseVolumeLight(int32_t n) { GetVolumeLightBaker().Release(n); }

// Resets only the volume-light baker; the light records, owners and pending flags stay.
void Done()
{
  std::lock_guard<std::recursive_mutex> lock(g_Lock);
  GetVolumeLightBaker().Reset();
}

} // namespace Vistra::Lights
