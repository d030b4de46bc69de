// Carriers' holders and the values they feed their instances.
#include "Vistra/particles/parCarriers.h"

#include <atomic>
#include <cstring>

#include "Corvel/core/crChannels.h"
#include "Corvel/core/crDebug.h"
#include "Pelgin/ge/geGameObject.h"
#include "Vistra/particles/parBehavior.h"
#include "Vistra/particles/parHolder.h"

namespace Vistra::Particles {

// The carrier's nine values as the instance reads them: copied from the
// object on the script thread each frame, so the "Particles" thread never
// reads the object itself.
class CarrierSource : public IParamSource
{
public:
  // Refreshes at once so that the values are filled in before Holder::Create is handed the source.
  explicit CarrierSource(Pelgin::GameObject* pObject) : m_pObject(pObject) { Refresh(); }

  void Refresh()
  {
    // Each word is atomic on its own, but the set is not: a reader on another thread may see some
    // words of this frame and some of the last.
    for (int32_t i = 0; i < Pelgin::kPackedWords; ++i)
      m_Values[i].store(int32_t(m_pObject->GetPackedWord(i)), std::memory_order_relaxed);
    m_bWaiting.store(m_pObject->IsDone(), std::memory_order_relaxed);
  }
  int32_t GetDynamicValue(int32_t nIndex) const override
  {
    // An index outside 0..kPackedWords-1 reads as 0 instead of running past the array.
    return nIndex >= 0 && nIndex < Pelgin::kPackedWords ? m_Values[nIndex].load(std::memory_order_relaxed) : 0;
  }
  bool IsWaitingForDestruction() const override { return m_bWaiting.load(std::memory_order_relaxed); }
  void GetScriptPoints(const char* pMember, std::vector<Corvel::Point>& out) const override
  {
    out.clear();
    // Once a Refresh has seen the object done, the caller gets an empty list and the object is not
    // asked.
    if (!m_bWaiting.load(std::memory_order_relaxed))
      m_pObject->GetLuaPoints(pMember, out);
  }

private:
  Pelgin::GameObject* m_pObject; // valid while the entry is: the entry goes before the record
  std::atomic<int32_t> m_Values[Pelgin::kPackedWords] = {};
  std::atomic<bool> m_bWaiting{false};
};

struct Carriers::Entry
{
  Pelgin::GameObject* pObject = nullptr;
  std::unique_ptr<CarrierSource> pSource;
  std::unique_ptr<Holder> pHolder; // released before the source

  // The holder was created with a raw pointer to the source. The explicit reset keeps it going
  // first even if the members are reordered.
  ~Entry() { pHolder.reset(); }
};

namespace {

// A full turn is 360 * 60 = 21600 arc minutes, so 5400 becomes about 1.5708, a quarter turn in
// radians.
constexpr float kArcMinutesToRadians = 6.2831853f / 21600.0f;

Pelgin::GameObject* Resolve(Pelgin::Handle h)
{
  Pelgin::HandleManager* pHandles = Pelgin::HandleManager::Get();
  return pHandles && h ? pHandles->Resolve(h) : nullptr;
}

// Frame repeats this test on entries it already has, so a carrier that is done, changes its render
// kind or loses its name is released there.
bool IsCarrier(const Pelgin::GameObject* pObject)
{
  return pObject && !pObject->IsDone() && pObject->m_renderKind == Pelgin::rkParticles &&
         !pObject->Ex().m_idMisc.IsEmpty();
}

Corvel::Mat4F WorldOf(const Pelgin::GameObject& object, const Corvel::Point& pos)
{
  int32_t t = object.GetTime();
  Corvel::Point axis = object.GetVisualAxis(t);
  Corvel::Vec3F axisF{float(axis.x), float(axis.y), float(axis.z)};
  // A zero axis has no direction to turn about, so +Z stands in for it.
  if (axis.x == 0 && axis.y == 0 && axis.z == 0)
    axisF = {0.0f, 0.0f, 1.0f};
  float fAngle = float(object.GetVisualAngle(t)) * kArcMinutesToRadians;
  // The scale is a percentage: 150 gives a factor of 1.5.
  return CarrierWorldMatrix(pos, axisF, fAngle, float(object.GetScale()) * 0.01f);
}

} // namespace

Corvel::StrID CarrierSystemName(Corvel::StrID name)
{
  const char* pName = name.c_str();
  const char* pSlash = std::strrchr(pName, '/');
  // "Fx/Fire/Smoke" gives "Smoke"; a name without a slash comes back unchanged, and one that ends
  // in a slash gives an empty name.
  return pSlash ? Corvel::StrID(pSlash + 1) : name;
}

Carriers::Carriers() = default;

Carriers::~Carriers()
{
  if (Pelgin::GetParticleCarriers() == this)
    Pelgin::SetParticleCarriers(nullptr);
}

bool Carriers::Enter(Pelgin::GameObject* pObject)
{
  // IsCarrier has to come first: it rejects null, and the tests after it dereference pObject.
  if (!IsCarrier(pObject) || pObject->AreEmittersStopped() || m_Entries.count(pObject->m_handle))
    return false;
  auto pEntry = std::make_unique<Entry>();
  pEntry->pObject = pObject;
  pEntry->pSource = std::make_unique<CarrierSource>(pObject);
  const Pelgin::GameObjectEx& ex = pObject->Ex();
  // The start time must be on the clock the object animates by, so the flag picks which of the two
  // birth times is used.
  int32_t nBorn = (pObject->GetGameFlags() & Pelgin::gofRealTimeAnim) ? ex.m_tBornAnim : ex.m_tBorn;
  pEntry->pHolder = Holder::Create(CarrierSystemName(ex.m_idMisc), nBorn, pEntry->pSource.get());
  // The entry is still local here, so a failed creation leaves nothing in the map.
  if (!pEntry->pHolder)
    return false;
  m_Entries[pObject->m_handle] = std::move(pEntry);
  return true;
}

void Carriers::Frame(const Corvel::Mat4F& view, int32_t nRealTime)
{
  // A handle whose object has already gone resolves to null, which Enter turns away.
  for (Pelgin::Handle h : Pelgin::TakeNewParticleCarriers())
    Enter(Resolve(h));
  for (auto it = m_Entries.begin(); it != m_Entries.end();) {
    Entry& entry = *it->second;
    Pelgin::GameObject* pObject = Resolve(it->first);
    // The stored pointer is only compared, not followed, until the handle has resolved to the same
    // object. A stale entry is thus dropped without reading through it.
    if (pObject != entry.pObject || !IsCarrier(pObject)) {
      it = m_Entries.erase(it);
      continue;
    }
    // Reads through the source's stored object pointer, so it has to stay below the check above.
    entry.pSource->Refresh();
    Corvel::Point pos = pObject->GetVisualTransform(pObject->GetTime(), false);
    // Without a valid position the holder gets no update this frame; the entry itself stays.
    if (pos != Pelgin::InvalidPos)
      entry.pHolder->Update(WorldOf(*pObject, pos), view);
    ++it;
  }
  Report(nRealTime);
}

void Carriers::Report(int32_t nRealTime)
{
  // The default time of -1 turns the log off. Whole seconds are compared, so 1000 and 1999 share
  // one report and 2000 starts the next.
  if (nRealTime < 0 || nRealTime / 1000 == m_nLastReport)
    return;
  m_nLastReport = nRealTime / 1000;
  for (const auto& [h, pEntry] : m_Entries) {
    // Follows the stored pointer without resolving the handle, which relies on Frame having just
    // removed the stale entries.
    const Pelgin::GameObject& object = *pEntry->pObject;
    CR_PRINT(Corvel::g_chDebug, "Particles: carrier %s at (%d, %d, %d): %d particles, rate value %d",
             object.Ex().m_idMisc.c_str(), object.m_pos.x, object.m_pos.y, object.m_pos.z,
             pEntry->pHolder->GetParticleCount(), pEntry->pSource->GetDynamicValue(1));
  }
}

void Carriers::Clear()
{
  m_Entries.clear();
}

Holder* Carriers::FindHolder(const Pelgin::GameObject* pObject) const
{
  auto it = pObject ? m_Entries.find(pObject->m_handle) : m_Entries.end();
  // The object must match as well as the handle, so an entry left from another object under the
  // same handle is not returned.
  return it != m_Entries.end() && it->second->pObject == pObject ? it->second->pHolder.get() : nullptr;
}

const Holder* Carriers::Find(const Pelgin::GameObject* pObject) const
{
  return FindHolder(pObject);
}

bool Carriers::HasParticles(const Pelgin::GameObject* pObject)
{
  const Holder* pHolder = Find(pObject);
  return pHolder && pHolder->HasParticles();
}

bool Carriers::AreParticlesLooped(const Pelgin::GameObject* pObject)
{
  const Holder* pHolder = Find(pObject);
  return pHolder && pHolder->AreParticlesLooped();
}

void Carriers::StopEmitters(const Pelgin::GameObject* pObject)
{
  if (Holder* pHolder = FindHolder(pObject))
    pHolder->StopEmitters();
}

Carriers& GetCarriers()
{
  static Carriers s_Carriers;
  // Shares one slot with GetParticleCarrierIndex: whichever runs first while it is empty installs
  // its answers, and the other leaves them in place.
  if (!Pelgin::GetParticleCarriers())
    Pelgin::SetParticleCarriers(&s_Carriers);
  return s_Carriers;
}

} // namespace Vistra::Particles
