// Object groups: rings of objects that the editor selects and moves as one,
// and the group IDs that let a saved map rebuild its rings. One process-wide
// registry, g_ObjectGroups, keyed by handle so that walks in key order (and
// so the IDs they give) repeat from run to run; the realm saves and loads it.
//
// Rules: script thread under the global game lock, no lock of its own. Only
// objects with a handle can be grouped; an object leaves its group before
// its handle is freed (ReleaseRecord), so every handle in the registry is live.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "Corvel/core/crRefCounted.h"
#include "Pelgin/ge/geHandleManager.h"

namespace Pelgin {

class GameObject;
class ObjList;

struct ObjectGroups
{
  std::map<Handle, Handle> next;   // member -> next member of its ring (itself when alone)
  std::map<Handle, int32_t> ids;   // member -> group ID, for members that carry one
  std::map<int32_t, Handle> first; // group ID -> the member others join through

  void Clear();
};

extern ObjectGroups g_ObjectGroups;

// True when the object has a next member (a group of one counts).
bool IsGrouped(const GameObject* pObject);
// The object's group ID, -1 when it carries none.
int32_t GetGroupID(const GameObject* pObject);
// Takes the object out of its ring, closing the ring behind it; its ID goes too.
void UngroupObject(GameObject* pObject);
// Leaves the present group, then joins the group of the ID right after its
// first member (or founds it); -1 does nothing.
void SetGroupID(GameObject* pObject, int32_t nID);
// One new ring of the listed live objects in list order (stale handles
// become 0 in the list); each first leaves its old group. Rings carry no ID.
void GroupObjects(ObjList& list);
// Every live object of the list leaves its group.
void UngroupObjects(ObjList& list);
// Numbers every ring of two or more, keeping the numbers given where it can.
void GenerateGroupIDs();
// Forgets the first members of the IDs; rings and IDs stay.
void CleanupGroupIDs();
// The members of the object's ring starting with it; empty when ungrouped.
std::vector<GameObject*> GetObjectsInGroup(GameObject* pObject);

// A walk over one object's ring.
class IGroupEnum : public virtual Corvel::IRefCounted
{
public:
  // Moves to the next member; false once the ring is done.
  virtual bool Next() = 0;
  virtual GameObject* Current() const = 0;
  virtual void Reset() = 0;
};

class GroupEnum : public Corvel::CRefCounted, public IGroupEnum
{
public:
  explicit GroupEnum(GameObject* pStart);
  bool Next() override;
  GameObject* Current() const override;
  void Reset() override;

private:
  bool m_bActive;
  Handle m_hStart;
  Handle m_hCurrent = 0;
};

// A new walk over the object's ring (nothing for an ungrouped object).
Corvel::RCPtr<IGroupEnum> CreateGroupEnum(GameObject* pObject);

} // namespace Pelgin
