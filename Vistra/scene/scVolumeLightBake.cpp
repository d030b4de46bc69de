// The volume-light record table and the bake's walk over cells and faces.
#include "Vistra/scene/scVolumeLightBake.h"

#include <algorithm>

#include "Corvel/core/crChannels.h"
#include "Corvel/core/crDebug.h"
#include "Pelgin/luaVars/luaVar.h"

namespace Vistra {

namespace {

// Keeps the volume-light records and steps one bake at a time through a grid, all under m_lock.
// SetDims marks a record for reloading, TakeReloads reports it and notes its textures, and
// Invalidate asks for a bake that StartPendingBake later begins. From then on BeginStep and
// Advance alternate until the last face is done. Every end of a bake runs through FinishLocked,
// which puts the overridden settings back. Methods ending in Locked expect the caller to hold the
// mutex, which is not recursive.
struct BakeOverride
{
  const char* pName;
  int32_t nValue;
};

// What a bake frame leaves out; "DTM.ForceFallbacks" is set beside these
// and cleared, not restored, afterwards.
constexpr BakeOverride kBakeOverrides[] = {
  {"vistra.WaterReflection", 0}, {"vistra.RenderTerrain", 0},       {"vistra.RenderParticles", 0},
  {"vistra.SimulateParticles", 0}, {"vistra.RenderSkinned", 0},     {"vistra.EnablePostprocess", 0},
  {"vistra.RenderGrass", 0},     {"vistra.RenderBillboards", 0},    {"vistra.Occlusion", 2},
  {"vistra.RenderSky", 0},       {"vistra.RenderCodeRenderables", 0}, {"vistra.ShowLightHelpers", 0},
  {"vistra.VolumeLightShowGrid", 0},
};
constexpr const char* kForceFallbacks = "DTM.ForceFallbacks";

class VolumeBakeVars final : public IVolumeBakeSettings
{
public:
  int32_t GetInt(const char* pName) const override
  {
    // An unknown name and a variable that is not an integer both end as null here, so either reads
    // as 0.
    auto* p = dynamic_cast<Pelgin::LuaInt*>(Pelgin::LuaVar::Find(pName));
    return p ? int32_t(*p) : 0;
  }
  void SetInt(const char* pName, int32_t nValue) override
  {
    if (auto* p = dynamic_cast<Pelgin::LuaInt*>(Pelgin::LuaVar::Find(pName))) {
      p->value.store(nValue, std::memory_order_relaxed);
      p->Touch();
    }
  }
};

constexpr float kVolumeFaceDirs[kVolumeLightFaces][3] = {{0, 0, 1}, {0, 0, -1}, {1, 0, 0},
                                                  {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}};

} // namespace

IVolumeBakeSettings& VolumeBakeConfigSettings()
{
  static VolumeBakeVars s_settings;
  return s_settings;
}

std::vector<int32_t> VolumeLightReductionChain(int32_t r)
{
  std::vector<int32_t> sides;
  // 20 gives 20, 10, 5, 2, 1. The clamp also guarantees the end of the loop: a start of 0 or less
  // would halve to 0 and never meet 1.
  for (int32_t n = std::max(r, 1);; n /= 2) {
    sides.push_back(n);
    if (n == 1)
      break;
  }
  return sides;
}

void VolumeLightFaceLook(int32_t nFace, float out[3])
{
  // The second modulo is for negative faces, whose remainder is negative in C++: -1 becomes -1 + 6
  // = 5.
  const float* d = kVolumeFaceDirs[((nFace % 6) + 6) % 6];
  std::copy(d, d + 3, out);
}

// Opposite directions sit in pairs, so two faces further is always another axis and up stays
// perpendicular to the look: face 4 (+y) gets face 0 (+z).
void VolumeLightFaceUp(int32_t nFace, float out[3]) { VolumeLightFaceLook(nFace + 2, out); }

VolumeLightBaker::VolumeLightBaker(IVolumeBakeSettings& settings) : m_settings(settings) {}

// The lowest free record is taken. The owner slot must not be negative, since a negative owner is
// what marks a record as free.
int32_t VolumeLightBaker::Allocate(int32_t nOwnerSlot)
{
  std::lock_guard<std::mutex> lock(m_lock);
  for (int32_t i = 0; i < kVolumeLightRecords; ++i) {
    Record& r = m_records[size_t(i)];
    if (r.m_owner < 0) {
      r = Record{};
      r.m_owner = nOwnerSlot;
      m_bReload = true;
      return i;
    }
  }
  return -1;
}

void VolumeLightBaker::Release(int32_t nRecord)
{
  std::lock_guard<std::mutex> lock(m_lock);
  if (nRecord < 0 || nRecord >= kVolumeLightRecords)
    return;
  // Finishing comes before the wipe because it still writes to the record and must restore the
  // settings.
  if (m_current == nRecord)
    FinishLocked();
  m_records[size_t(nRecord)] = Record{};
}

void VolumeLightBaker::Reset()
{
  std::lock_guard<std::mutex> lock(m_lock);
  if (m_current >= 0)
    FinishLocked();
  m_records.fill(Record{});
  m_pending = 0;
  m_bReload = false;
}

bool VolumeLightBaker::SetDims(int32_t nRecord, VolumeLightDims dims)
{
  std::lock_guard<std::mutex> lock(m_lock);
  if (!Valid(nRecord) || m_records[size_t(nRecord)].m_dims == dims)
    return false;
  // Ending the bake also clears the record's bake mark, so a light resized in mid-bake needs a new
  // Invalidate to be baked at its new size.
  Record& r = m_records[size_t(nRecord)];
  // The running bake writes into textures this change replaces.
  if (m_current == nRecord)
    FinishLocked();
  r.m_dims = dims;
  r.m_bChanged = true;
  m_bReload = true;
  return true;
}

VolumeLightDims VolumeLightBaker::GetDims(int32_t nRecord) const
{
  std::lock_guard<std::mutex> lock(m_lock);
  return Valid(nRecord) ? m_records[size_t(nRecord)].m_dims : VolumeLightDims{};
}

void VolumeLightBaker::Invalidate(int32_t nRecord)
{
  std::lock_guard<std::mutex> lock(m_lock);
  if (!Valid(nRecord))
    return;
  m_records[size_t(nRecord)].m_bNeedsBake = true;
  ++m_pending;
}

void VolumeLightBaker::StopBaking(int32_t nRecord)
{
  std::lock_guard<std::mutex> lock(m_lock);
  if (Valid(nRecord))
    m_records[size_t(nRecord)].m_bNeedsBake = false;
  m_pending = 0;
  if (m_current >= 0)
    FinishLocked();
}

std::vector<int32_t> VolumeLightBaker::TakeReloads()
{
  std::lock_guard<std::mutex> lock(m_lock);
  std::vector<int32_t> list;
  if (!m_bReload)
    return list;
  m_bReload = false;
  for (int32_t i = 0; i < kVolumeLightRecords; ++i) {
    Record& r = m_records[size_t(i)];
    const bool bSized = r.m_dims.x > 0 && r.m_dims.y > 0 && r.m_dims.z > 0;
    // Both marks change before the caller has made anything, so it must act on every index
    // returned: a record is not listed again until its size changes or it is allocated anew.
    if (r.m_owner >= 0 && bSized && (!r.m_bHasTextures || r.m_bChanged)) {
      r.m_bHasTextures = true;
      r.m_bChanged = false;
      list.push_back(i);
    }
  }
  return list;
}

void VolumeLightBaker::StartPendingBake()
{
  std::lock_guard<std::mutex> lock(m_lock);
  if (m_pending <= 0 || m_current >= 0)
    return;
  --m_pending;
  // The lowest index wins, not the earliest request: after Invalidate(7) and Invalidate(3), record
  // 3 is baked first if both have textures.
  for (int32_t i = 0; i < kVolumeLightRecords; ++i) {
    const Record& r = m_records[size_t(i)];
    if (r.m_owner >= 0 && r.m_bHasTextures && r.m_bNeedsBake) {
      StartLocked(i);
      return;
    }
  }
}

void VolumeLightBaker::StartLocked(int32_t nRecord)
{
  m_current = nRecord;
  m_x = m_y = m_z = m_face = 0;
  // Advance takes its limits from this copy. A grid of 8 x 4 x 2 makes 64 cells and, with six
  // faces, 384 steps.
  m_dims = m_records[size_t(nRecord)].m_dims;
  m_total = m_dims.x * m_dims.y * m_dims.z * kVolumeLightFaces;
  m_done = 0;
  m_lastPercent = -1;
  m_waitFrames = std::max(m_settings.GetInt("vistra.VL_BakingWaitFrames"), 0);
  OverrideLocked();
}

void VolumeLightBaker::FinishLocked()
{
  if (m_current >= 0)
    m_records[size_t(m_current)].m_bNeedsBake = false;
  m_current = -1;
  RestoreLocked();
}

// Runs with m_lock held, so a SetInt implementation must not call back into the baker. A value
// already saved is not saved again, as that would replace the original with the override.
void VolumeLightBaker::OverrideLocked()
{
  for (const BakeOverride& o : kBakeOverrides) {
    const bool bSaved = std::any_of(m_overrides.begin(), m_overrides.end(),
                                    [&](const auto& e) { return e.first == o.pName; });
    if (!bSaved)
      m_overrides.emplace_back(o.pName, m_settings.GetInt(o.pName));
    m_settings.SetInt(o.pName, o.nValue);
  }
  m_settings.SetInt(kForceFallbacks, 1);
}

void VolumeLightBaker::RestoreLocked()
{
  if (m_settings.GetInt(kForceFallbacks) != 0)
    m_settings.SetInt(kForceFallbacks, 0);
  for (const auto& [name, nValue] : m_overrides)
    m_settings.SetInt(name.c_str(), nValue);
  m_overrides.clear();
}

bool VolumeLightBaker::BeginStep()
{
  std::lock_guard<std::mutex> lock(m_lock);
  if (m_current < 0)
    return false;
  // With a wait of 2, two calls return false and the third returns true. The cell moves only in
  // Advance.
  if (m_waitFrames > 0) {
    --m_waitFrames;
    return false;
  }
  return true;
}

void VolumeLightBaker::Advance()
{
  std::string line;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_current < 0)
      return;
    ++m_done;
    // Widened because m_done * 100 would overflow 32 bits beyond some 21 million steps. Only a new
    // percentage divisible by 5 is reported: a single cell's six steps give 16, 33, 50, 66, 83 and
    // 100, hence two lines, 50% and 100%.
    const int32_t p = m_total > 0 ? int32_t(int64_t(m_done) * 100 / m_total) : 100;
    if (p != m_lastPercent && p % 5 == 0)
      line = std::to_string(p) + "%";
    m_lastPercent = p;
    if (++m_z >= m_dims.z) {
      m_z = 0;
      if (++m_y >= m_dims.y) {
        m_y = 0;
        if (++m_x >= m_dims.x) {
          m_x = 0;
          // After the last face m_face stays at 6 until the next start, so GetCurrent is
          // meaningful only during a bake.
          if (++m_face >= kVolumeLightFaces)
            FinishLocked();
        }
      }
    }
  }
  // Called after the lock is released, so a sink may query the baker without deadlock.
  if (!line.empty() && m_progress)
    m_progress(line);
}

bool VolumeLightBaker::IsBaking() const
{
  std::lock_guard<std::mutex> lock(m_lock);
  return m_current >= 0;
}

int32_t VolumeLightBaker::GetBakingRecord() const
{
  std::lock_guard<std::mutex> lock(m_lock);
  return m_current;
}

void VolumeLightBaker::GetCurrent(int32_t* pX, int32_t* pY, int32_t* pZ, int32_t* pFace) const
{
  std::lock_guard<std::mutex> lock(m_lock);
  *pX = m_x;
  *pY = m_y;
  *pZ = m_z;
  *pFace = m_face;
}

// Like the total, this keeps the last bake's value after it ends; only the next start resets it.
int32_t VolumeLightBaker::GetStepsDone() const
{
  std::lock_guard<std::mutex> lock(m_lock);
  return m_done;
}

int32_t VolumeLightBaker::GetTotalSteps() const
{
  std::lock_guard<std::mutex> lock(m_lock);
  return m_total;
}

int32_t VolumeLightBaker::GetOwner(int32_t nRecord) const
{
  std::lock_guard<std::mutex> lock(m_lock);
  return nRecord >= 0 && nRecord < kVolumeLightRecords ? m_records[size_t(nRecord)].m_owner : -1;
}

bool VolumeLightBaker::HasOverrides() const
{
  std::lock_guard<std::mutex> lock(m_lock);
  return !m_overrides.empty();
}

VolumeLightBaker& GetVolumeLightBaker()
{
  // The sink is installed during construction, before a caller can get the reference. The settings
  // object is completed first and therefore destroyed after the baker that refers to it.
  struct EngineBaker : VolumeLightBaker
  {
    EngineBaker() : VolumeLightBaker(VolumeBakeConfigSettings())
    {
      SetProgressSink([](const std::string& line) { CR_PRINT(Corvel::g_chVistra, "%s\n", line.c_str()); });
    }
  };
  static EngineBaker s_baker;
  return s_baker;
}

} // namespace Vistra
