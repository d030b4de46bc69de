// Trail game objects in the scene: the parent's spots copied at each visit
// and the trail render object fed from the copies once per frame.
#include "Vistra/scene/scTrailObj.h"

#include <algorithm>

#include "Pelgin/entity/entClasses.h"
#include "Pelgin/entity/entEntity.h"
#include "Pelgin/entity/entRegistry.h"
#include "Vistra/scene/scSceneFrame.h"

namespace Vistra {

// Feeds a trail render object from its parent's spots through a locked copy, so that drawing never
// reads the parent itself. TrailSceneObj::Refresh finds the parent and attach spot, strips the
// spot name to its stem ("Trail12" gives "Trail") and has TrailSpotCopy collect the numbered
// spots. QueueOps later reads that copy, updates the ring and queues the drawing. The copy keeps
// two sets of positions with their times, and GetSpotPos blends between them.
std::string TrailSpotStem(const std::string& name)
{
  size_t n = name.size();
  while (n > 0 && name[n - 1] >= '0' && name[n - 1] <= '9')
    --n;
  return name.substr(0, n);
}

void TrailSpotCopy::Refresh(Pelgin::GameObject& parent, const std::string& stem, int32_t nTime)
{
  std::vector<std::string> names;
  std::vector<Corvel::Vec3F> positions;
  Pelgin::Entity* pEntity = parent.GetEntity();
  // Spots are numbered from 1 without gaps: the first unknown name or empty range ends the search,
  // so stem1 and stem3 without stem2 yield one spot.
  for (int32_t k = 1; pEntity && !stem.empty() && k <= kTrailMaxSpots; ++k) {
    std::string name = stem + std::to_string(k);
    int32_t nType = Pelgin::GetSpotTypeId(Corvel::StrID(name.c_str()));
    if (nType < 0)
      break;
    int32_t nStart = -1, nEnd = -1;
    pEntity->GetSpotRange(parent.m_state, nType, nStart, nEnd);
    if (nStart < 0 || nEnd <= nStart)
      break;
    Corvel::Point p = parent.GetSpotVisualPos(nStart);
    names.push_back(std::move(name));
    positions.push_back({float(p.x), float(p.y), float(p.z)});
  }
  Corvel::Point c = parent.GetVisualTransform(nTime, false);
  Set(names, positions, nTime, {float(c.x) * 0.01f, float(c.y) * 0.01f, float(c.z) * 0.01f});
}

void TrailSpotCopy::Set(const std::vector<std::string>& names, const std::vector<Corvel::Vec3F>& positions,
                        int32_t nTime, Corvel::Vec3F centre)
{
  std::lock_guard<std::mutex> lock(m_Lock);
  m_Centre = centre;
  // This also catches the first Set with spots after a Clear. Both sets become equal, so the trail
  // does not sweep from the old positions to the new.
  if (names != m_Names || positions.size() != m_Cur.size()) {
    // Other spots: nothing to interpolate from.
    m_Names = names;
    m_Prev = m_Cur = positions;
    m_nPrevTime = m_nCurTime = nTime;
    return;
  }
  // A second visit at the same time only replaces the current set. Shifting then would make both
  // times equal and lose the interval to blend over.
  if (nTime != m_nCurTime) {
    m_Prev = m_Cur;
    m_nPrevTime = m_nCurTime;
  }
  m_Cur = positions;
  m_nCurTime = nTime;
}

// The times and the centre stay, so GetSpotPos answers the last centre for any index until spots
// arrive again.
void TrailSpotCopy::Clear()
{
  std::lock_guard<std::mutex> lock(m_Lock);
  m_Names.clear();
  m_Prev.clear();
  m_Cur.clear();
}

bool TrailSpotCopy::IsEmpty() const
{
  std::lock_guard<std::mutex> lock(m_Lock);
  return m_Names.empty();
}

int32_t TrailSpotCopy::GetTime() const
{
  std::lock_guard<std::mutex> lock(m_Lock);
  return m_nCurTime;
}

// The index counts within the copied names, not the entity's own spots, and is valid only until
// the next Set changes them. A null name is searched as an empty one.
int32_t TrailSpotCopy::FindSpot(const char* pType)
{
  std::lock_guard<std::mutex> lock(m_Lock);
  auto it = std::find(m_Names.begin(), m_Names.end(), pType ? pType : "");
  return it == m_Names.end() ? -1 : int32_t(it - m_Names.begin());
}

// Times outside the two visits are clamped, not extrapolated. With x 100 at time 1000 and 200 at
// time 1100, time 1050 gives 150. An index out of range answers the centre.
Corvel::Vec3F TrailSpotCopy::GetSpotPos(int32_t nSpot, int32_t nTime)
{
  std::lock_guard<std::mutex> lock(m_Lock);
  if (nSpot < 0 || size_t(nSpot) >= m_Cur.size())
    return m_Centre;
  const Corvel::Vec3F& a = m_Prev[size_t(nSpot)];
  const Corvel::Vec3F& b = m_Cur[size_t(nSpot)];
  if (nTime >= m_nCurTime || m_nCurTime <= m_nPrevTime)
    return b;
  if (nTime <= m_nPrevTime)
    return a;
  float f = float(nTime - m_nPrevTime) / float(m_nCurTime - m_nPrevTime);
  return {a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f, a.z + (b.z - a.z) * f};
}

Corvel::Vec3F TrailSpotCopy::GetCentre()
{
  std::lock_guard<std::mutex> lock(m_Lock);
  return m_Centre;
}

TrailClass TrailSceneObj::ClassOf(const Pelgin::GameObject& object)
{
  TrailClass c;
  if (const Pelgin::ClassRecord* pClass = object.m_pClass) {
    c.name = pClass->m_Name.c_str();
    c.texture = pClass->m_Texture.c_str();
    c.nSampleLength = pClass->m_nTrailLength;
    c.nFadeStart = pClass->m_nTrailFadeInLength;
    c.nFadeEnd = pClass->m_nTrailFadeOutLength;
  }
  return c;
}

// Null for a missing source or an object of another kind; otherwise the caller owns the new
// object.
TrailSceneObj* TrailSceneObj::Create(const SceneObject& o)
{
  const auto* pObject = static_cast<const Pelgin::GameObject*>(o.pSource);
  if (!pObject || o.uKind != Pelgin::rkTrail)
    return nullptr;
  return new TrailSceneObj(ClassOf(*pObject));
}

// Takes a reference of its own on the render object, which the destructor gives back.
TrailSceneObj::TrailSceneObj(const TrailClass& trailClass) : m_Class(trailClass), m_pObj(new TrailRenderObj())
{
  m_pObj->AddRef();
}

TrailSceneObj::~TrailSceneObj() { m_pObj->Release(); }

// All three values change under one lock, so QueueOps cannot pair a new spot name with an old
// position.
void TrailSceneObj::SetInput(bool bActive, const std::string& attachSpot, Corvel::Vec3F position)
{
  std::lock_guard<std::mutex> lock(m_InputLock);
  m_bActive = bActive;
  m_AttachSpot = attachSpot;
  m_Position = position;
}

void TrailSceneObj::Refresh(const Pelgin::GameObject& object)
{
  Pelgin::GameObject* pParent = nullptr;
  int32_t nSpot = -1;
  {
    std::lock_guard<std::recursive_mutex> attach(Pelgin::g_AttachLock);
    if (object.OwnsEx()) {
      pParent = object.Ex().m_pParent;
      nSpot = object.Ex().m_idxAttachSpot;
    }
  }
  // Without a usable parent and attach spot the copy is emptied and the input turned inactive,
  // though the object itself stays.
  Pelgin::Entity* pEntity = pParent ? pParent->GetEntity() : nullptr;
  if (!pEntity || nSpot < 0 || object.IsDone() || pParent->IsDone()) {
    m_Spots.Clear();
    SetInput(false, std::string(), {});
    return;
  }
  std::string attachSpot = pEntity->GetSpotName(nSpot).c_str();
  // Has to precede GetCentre, which reads the centre stored by this call.
  m_Spots.Refresh(*pParent, TrailSpotStem(attachSpot), pParent->GetTime());
  Corvel::Vec3F c = m_Spots.GetCentre();
  SetInput(true, attachSpot, c);
}

bool TrailSceneObj::QueueOps(SceneView& view, uint32_t uOpFlags, float fOpacity, int32_t nViewIndex)
{
  TrailInput in;
  {
    // The input is copied out so the lock is not held during Update and Render.
    std::lock_guard<std::mutex> lock(m_InputLock);
    in.bActive = m_bActive;
    in.attachSpot = m_AttachSpot;
    in.position = m_Position;
  }
  in.pParent = m_Spots.IsEmpty() ? nullptr : &m_Spots;
  in.pClass = &m_Class;
  // The ring takes its samples once a frame, from the main view.
  if (view.nKind == SceneView::kMain && view.uFrameNumber != m_uLastFrame) {
    // Remembering the frame number keeps further main view calls in the same frame from updating
    // the ring twice.
    m_uLastFrame = view.uFrameNumber;
    m_pObj->Update(in, m_Spots.GetTime(), int32_t(view.uFrameNumber));
  }
  const float* s = m_pObj->GetLocalBounds();
  // The local bounds are an offset and a radius around the input position; they are taken after
  // Update so that they include its changes. The radius is kept at 1 or more.
  centre = {in.position.x + s[0], in.position.y + s[1], in.position.z + s[2]};
  fRadius = std::max(s[3], 1.0f);
  return m_pObj->Render(view.pQueue, uOpFlags, fOpacity, uint32_t(nViewIndex));
}

} // namespace Vistra
