// The group registry: rings of handles, their IDs and the first members
// through which a rebuilt map joins its rings.
#include "Pelgin/ge/geObjectGroups.h"

#include <algorithm>
#include <set>

#include "Pelgin/ge/geGameObject.h"
#include "Pelgin/ge/geObjList.h"

namespace Pelgin {

// Keeps object groups as one-way rings of handles: next holds the links, ids the numbers, and
// first the member through which SetGroupID finds a ring. Calls that link an object take it out of
// its old ring first, so a handle sits in one ring at a time. GenerateGroupIDs spreads one number
// over a ring, and SetGroupID builds a ring back from such numbers, one object per call.
ObjectGroups g_ObjectGroups;

namespace {

Handle HandleOf(const GameObject* pObject)
{
  return pObject ? pObject->m_handle : 0;
}

GameObject* Resolve(Handle h)
{
  HandleManager* pHandles = HandleManager::Get();
  return pHandles && h ? pHandles->Resolve(h) : nullptr;
}

// The next member, 0 when the member has no (or a null) link.
Handle NextOf(Handle h)
{
  auto it = g_ObjectGroups.next.find(h);
  return it == g_ObjectGroups.next.end() ? 0 : it->second;
}

bool HasLink(Handle h)
{
  return NextOf(h) != 0;
}

// Calls visit for each member from h on, ending at a missing link or back at h.
template <class Visit>
void WalkRing(Handle h, Visit visit)
{
  Handle m = h;
  do {
    visit(m);
    m = NextOf(m);
  } while (m != 0 && m != h);
}

// Links run one way, so the member before h is found by walking on from its successor. Taking B
// out of A, B, C starts at C, finds A pointing at B and links A to C. In a ring of two, the one
// left links to itself.
void RemoveHandle(Handle h)
{
  ObjectGroups& g = g_ObjectGroups;
  auto it = g.next.find(h);
  if (it == g.next.end())
    return;
  Handle successor = it->second;
  g.next.erase(it);
  if (successor != 0 && successor != h) {
    Handle m = successor;
    // A damaged ring that never comes back is walked once at most.
    for (size_t nSteps = g.next.size() + 1; nSteps-- > 0 && m != 0;) {
      Handle n = NextOf(m);
      if (n == h) {
        g.next[m] = successor;
        break;
      }
      m = n;
    }
  }
  auto id = g.ids.find(h);
  if (id == g.ids.end())
    return;
  auto first = g.first.find(id->second);
  // Others join through this entry, so if h held it the successor takes over; without a successor
  // the entry goes.
  if (first != g.first.end() && first->second == h) {
    if (successor != 0 && successor != h)
      first->second = successor;
    else
      g.first.erase(first);
  }
  g.ids.erase(id);
}

// Every live object of the list, stale handles zeroed on the way.
std::vector<GameObject*> LiveObjects(ObjList& list)
{
  std::vector<GameObject*> objects;
  for (size_t i = list.FirstValid(0); i < list.GetCount(); i = list.NextValid(i))
    if (GameObject* pObject = list.ResolveAt(i))
      objects.push_back(pObject);
  return objects;
}

} // namespace

void ObjectGroups::Clear()
{
  next.clear();
  ids.clear();
  first.clear();
}

bool IsGrouped(const GameObject* pObject)
{
  Handle h = HandleOf(pObject);
  return h && HasLink(h);
}

int32_t GetGroupID(const GameObject* pObject)
{
  auto it = g_ObjectGroups.ids.find(HandleOf(pObject));
  return it == g_ObjectGroups.ids.end() ? -1 : it->second;
}

void UngroupObject(GameObject* pObject)
{
  if (Handle h = HandleOf(pObject))
    RemoveHandle(h);
}

void SetGroupID(GameObject* pObject, int32_t nID)
{
  Handle h = HandleOf(pObject);
  if (nID == -1 || !h)
    return;
  ObjectGroups& g = g_ObjectGroups;
  // This must precede the lookup below, because leaving the group can hand on or erase the first
  // entry of this very ID.
  RemoveHandle(h);
  g.ids[h] = nID;
  auto first = g.first.find(nID);
  if (first == g.first.end() || !Resolve(first->second)) {
    g.first[nID] = h;
    g.next[h] = h;
    return;
  }
  Handle hFirst = first->second;
  // The link of h is set before the first member's is overwritten. Objects 1, 2 and 3 joining in
  // turn give the ring 1, 3, 2.
  g.next[h] = NextOf(hFirst) ? NextOf(hFirst) : hFirst;
  g.next[hFirst] = h;
}

void GroupObjects(ObjList& list)
{
  std::vector<GameObject*> objects = LiveObjects(list);
  for (GameObject* pObject : objects)
    UngroupObject(pObject);
  Handle hFirst = 0, hPrevious = 0;
  for (GameObject* pObject : objects) {
    Handle h = HandleOf(pObject);
    // The listed objects lost their links above, so a link here means the object was already
    // placed in this pass: in A, B, A the second A is skipped. The latest member has no link yet,
    // hence the test against hPrevious.
    if (!h || h == hPrevious || (hPrevious && HasLink(h)))
      continue;
    if (hPrevious)
      g_ObjectGroups.next[hPrevious] = h;
    else
      hFirst = h;
    hPrevious = h;
  }
  if (hPrevious)
    g_ObjectGroups.next[hPrevious] = hFirst;
}

void UngroupObjects(ObjList& list)
{
  for (GameObject* pObject : LiveObjects(list))
    UngroupObject(pObject);
}

void GenerateGroupIDs()
{
  ObjectGroups& g = g_ObjectGroups;
  std::map<Handle, int32_t> copy = g.ids;
  std::set<int32_t> used;
  int32_t nHighest = 0;
  for (const auto& [h, n] : g.next) {
    auto kept = copy.find(h);
    if (kept == copy.end() || used.count(kept->second) || n == 0 || n == h)
      continue;
    int32_t nID = kept->second;
    // The whole ring takes the number of h. If handles 20 and 30 share a ring and hold 5 and 7,
    // both get 5, and erasing them from copy keeps 7 from being spread later.
    WalkRing(h, [&](Handle m) {
      g.ids[m] = nID;
      copy.erase(m);
    });
    nHighest = std::max(nHighest, nID);
    used.insert(nID);
  }
  for (const auto& [h, n] : g.next) {
    if (n == 0 || n == h || g.ids.count(h))
      continue;
    // With 5 as the highest number kept above, the first new ring gets 6. Numbering all its
    // members makes the test above skip them.
    int32_t nID = ++nHighest;
    WalkRing(h, [&](Handle m) { g.ids[m] = nID; });
  }
}

void CleanupGroupIDs()
{
  // With no first member on record, the next SetGroupID of a number founds a new ring instead of
  // joining an old one.
  g_ObjectGroups.first.clear();
}

std::vector<GameObject*> GetObjectsInGroup(GameObject* pObject)
{
  std::vector<GameObject*> members;
  Corvel::RCPtr<IGroupEnum> walk = CreateGroupEnum(pObject);
  while (walk && walk->Next())
    members.push_back(walk->Current());
  return members;
}

GroupEnum::GroupEnum(GameObject* pStart)
    : m_bActive(IsGrouped(pStart)), m_hStart(m_bActive ? HandleOf(pStart) : 0)
{
}

bool GroupEnum::Next()
{
  if (!m_bActive)
    return false;
  // A current handle of 0 means the walk has not begun, so the first call yields the start itself.
  if (!m_hCurrent) {
    m_hCurrent = m_hStart;
    return true;
  }
  m_hCurrent = NextOf(m_hCurrent);
  if (m_hCurrent == m_hStart || !m_hCurrent) {
    m_bActive = false;
    return false;
  }
  return true;
}

GameObject* GroupEnum::Current() const
{
  return m_bActive ? Resolve(m_hCurrent) : nullptr;
}

void GroupEnum::Reset()
{
  if (m_hStart) {
    m_hCurrent = 0;
    m_bActive = true;
  }
}

Corvel::RCPtr<IGroupEnum> CreateGroupEnum(GameObject* pObject)
{
  return Corvel::RCPtr<IGroupEnum>(new GroupEnum(pObject));
}

} // namespace Pelgin
