// The gizmos' value operations and their editor callbacks.
#include "Pelgin/editor/edGizmoEditOps.h"

#include <new>

#include "Corvel/core/crDebug.h"
#include "Pelgin/ge/geGameObject.h"
#include "Pelgin/ge/geHandleManager.h"
#include "Pelgin/ge/geObjList.h"
#include "Pelgin/ge/geObjectFlags.h"
#include "Pelgin/luaBase/luaCall.h"
#include "Pelgin/luaBase/luaPush.h"
#include "Pelgin/luaBase/luaState.h"
#include "lua.hpp"

using Corvel::Point;
using Pelgin::GameObject;

namespace EDIT {

namespace {

// Undo and redo work on snapshots. A Create function pairs the caller's earlier values with what
// the listed objects hold now, through Collect, and Make wraps the pairs in an operation. Redo and
// Undo both run Apply, which resolves each handle again and writes the later or the earlier value.
// Objects that want a callback have their present state noted before the write, and the scripts
// are told once, after the whole loop.
bool CountsMatch(Pelgin::ObjList* pList, size_t uValues)
{
  if (!pList)
    return false;
  if (pList->GetCount() == uValues)
    return true;
  CR_PRINT(Corvel::g_chDebug, "Warning! Editor operation failed! Selection size was %d, but the operation required %d",
           int(pList->GetCount()), int(uValues));
  return false;
}

// Gives null for a handle that tests false or when there is no handle manager; the Apply methods
// treat null as an entry to skip.
GameObject* Resolve(Pelgin::Handle h)
{
  Pelgin::HandleManager* pHandles = Pelgin::HandleManager::Get();
  return pHandles && h ? pHandles->Resolve(h) : nullptr;
}

bool WantsCallback(const GameObject& object) { return (object.GetGameFlags() & Pelgin::gofEditorCallback) != 0; }

// One entry per live object of the list: its handle, the value before and the value now.
template <class V> struct Entry
{
  Pelgin::Handle h;
  V before, after;
};

// The index into before is the list index, so stale entries need a slot there too. With three
// handles, the middle one stale, and before {10, 20, 30}, the result has two entries, holding 10
// and 30.
template <class V, class Current>
std::vector<Entry<V>> Collect(Pelgin::ObjList* pList, const std::vector<V>& before, Current current)
{
  std::vector<Entry<V>> out;
  // A mismatch returns no entries, and an operation built from none runs its loops zero times.
  if (!CountsMatch(pList, before.size()))
    return out;
  for (size_t i = 0; i < pList->GetCount(); ++i)
    if (GameObject* pObject = pList->ResolveAt(i))
      out.push_back({pList->GetAt(i), before[i], current(*pObject)});
  return out;
}

class GizmoMoveObjectsEditOp final : public IEditOp, public Corvel::CRefCounted
{
public:
  explicit GizmoMoveObjectsEditOp(std::vector<Entry<Point>> entries) : m_Entries(std::move(entries)) {}
  void Redo(Pelgin::Realm*) override { Apply(false); }
  void Undo(Pelgin::Realm*) override { Apply(true); }

private:
  void Apply(bool bBefore)
  {
    // told, from and to grow together: the same index means the same object in all three.
    std::vector<GameObject*> told;
    std::vector<Point> from, to;
    for (const Entry<Point>& e : m_Entries) {
      GameObject* pObject = Resolve(e.h);
      if (!pObject)
        continue;
      const Point& target = bBefore ? e.before : e.after;
      if (WantsCallback(*pObject)) {
        told.push_back(pObject);
        // Must be read before SetPos below, or from would already be the target. It is the visual
        // position, so it can differ from the m_pos values kept in the entries.
        from.push_back(pObject->GetVisualTransform(pObject->GetTime(), false));
        to.push_back(target);
      }
      pObject->SetPos(target, pObject->GetTime(), 0);
    }
    // Sent after the loop, so the scripts run when each live object has already been moved.
    SendGizmoCallback("CallbackMove", told, {{&from, nullptr}, {&to, nullptr}});
  }
  std::vector<Entry<Point>> m_Entries;
};

class ScaleObjectsEditOp final : public IEditOp, public Corvel::CRefCounted
{
public:
  explicit ScaleObjectsEditOp(std::vector<Entry<int32_t>> entries) : m_Entries(std::move(entries)) {}
  void Redo(Pelgin::Realm*) override { Apply(false); }
  void Undo(Pelgin::Realm*) override { Apply(true); }

private:
  void Apply(bool bBefore)
  {
    std::vector<GameObject*> told;
    std::vector<int32_t> from, to;
    for (const Entry<int32_t>& e : m_Entries) {
      GameObject* pObject = Resolve(e.h);
      if (!pObject)
        continue;
      int32_t nTarget = bBefore ? e.before : e.after;
      if (WantsCallback(*pObject)) {
        told.push_back(pObject);
        from.push_back(pObject->GetScale());
        to.push_back(nTarget);
      }
      // SetScale gets 16 bits while entries hold 32; values from 0 to 65535 pass through
      // unchanged.
      pObject->SetScale(uint16_t(nTarget));
    }
    SendGizmoCallback("CallbackScale", told, {{nullptr, &from}, {nullptr, &to}});
  }
  std::vector<Entry<int32_t>> m_Entries;
};

// Restores heights alone and sends no callback. Undoing to 40 an object now at (500, 700, 90) puts
// it at (500, 700, 40), so sideways moves made in between survive.
class VertGizmoMoveObjectsEditOp final : public IEditOp, public Corvel::CRefCounted
{
public:
  explicit VertGizmoMoveObjectsEditOp(std::vector<Entry<int32_t>> entries) : m_Entries(std::move(entries)) {}
  void Redo(Pelgin::Realm*) override { Apply(false); }
  void Undo(Pelgin::Realm*) override { Apply(true); }

private:
  void Apply(bool bBefore)
  {
    for (const Entry<int32_t>& e : m_Entries)
      if (GameObject* pObject = Resolve(e.h)) {
        // Starts from the visual position, the same source the creating function reads its later
        // heights from.
        Point p = pObject->GetVisualTransform(pObject->GetTime(), false);
        p.z = bBefore ? e.before : e.after;
        pObject->SetPos(p, pObject->GetTime(), 0);
      }
  }
  std::vector<Entry<int32_t>> m_Entries;
};

// What a rotation can change in one object. The position belongs to it because turning a group
// also moves its members.
struct Placement
{
  Point pos, axis;
  int32_t nAngle = 0;
};

class GizmoRotateObjectsEditOp final : public IEditOp, public Corvel::CRefCounted
{
public:
  explicit GizmoRotateObjectsEditOp(std::vector<Entry<Placement>> entries) : m_Entries(std::move(entries)) {}
  void Redo(Pelgin::Realm*) override { Apply(false); }
  void Undo(Pelgin::Realm*) override { Apply(true); }

private:
  void Apply(bool bBefore)
  {
    std::vector<GameObject*> told;
    std::vector<Point> axesFrom, axesTo;
    std::vector<int32_t> anglesFrom, anglesTo;
    for (const Entry<Placement>& e : m_Entries) {
      GameObject* pObject = Resolve(e.h);
      if (!pObject)
        continue;
      const Placement& target = bBefore ? e.before : e.after;
      if (WantsCallback(*pObject)) {
        told.push_back(pObject);
        // Axis and angle are noted before the setters below overwrite them.
        axesFrom.push_back(ShownAxis(*pObject));
        anglesFrom.push_back(ShownAngle(*pObject));
        axesTo.push_back(target.axis);
        anglesTo.push_back(target.nAngle);
      }
      // One time value is read once and shared by the three setters, so position, axis and angle
      // change for the same moment.
      int32_t t = pObject->GetTime();
      pObject->SetPos(target.pos, t, 0);
      pObject->SetAxis(target.axis, t, 0);
      pObject->SetAngle(target.nAngle, t, 0);
    }
    // The scripts receive the lists in this order: old axes, old angles, new axes, new angles.
    SendGizmoCallback("CallbackRotate", told,
                      {{&axesFrom, nullptr}, {nullptr, &anglesFrom}, {&axesTo, nullptr}, {nullptr, &anglesTo}});
  }
  std::vector<Entry<Placement>> m_Entries;
};

// Op is named by the caller and V follows from the entries. If the allocation fails, the returned
// pointer is null instead of an exception being thrown for the operation object.
template <class Op, class V> EditOpPtr Make(std::vector<Entry<V>> entries)
{
  return EditOpPtr(new (std::nothrow) Op(std::move(entries)));
}

} // namespace

// For an object with a parent the stored axis is passed over. Use it together with ShownAngle,
// which makes the same parent test, so that both halves of the orientation come from one source.
Point ShownAxis(const GameObject& object)
{
  if (object.Ex().m_pParent) {
    const Corvel::Orientation& o = object.Ex().m_cachedAttachOrient;
    return Point(o.x, o.y, o.z);
  }
  return Point(object.m_axis[0], object.m_axis[1], object.m_axis[2]);
}

int32_t ShownAngle(const GameObject& object)
{
  return object.Ex().m_pParent ? object.Ex().m_cachedAttachOrient.angle : object.m_angle;
}

EditOpPtr CreateGizmoMoveObjectsEditOp(Pelgin::ObjList* pList, const std::vector<Point>& before)
{
  // The later value is the stored m_pos, so the caller must pass stored positions as well, not
  // visual ones.
  return Make<GizmoMoveObjectsEditOp>(Collect(pList, before, [](GameObject& o) { return o.m_pos; }));
}

EditOpPtr CreateScaleObjectsEditOp(const std::vector<int32_t>& before, Pelgin::ObjList* pList)
{
  return Make<ScaleObjectsEditOp>(Collect(pList, before, [](GameObject& o) { return int32_t(o.GetScale()); }));
}

EditOpPtr CreateVertGizmoMoveObjectsEditOp(const std::vector<int32_t>& beforeZ, Pelgin::ObjList* pList)
{
  return Make<VertGizmoMoveObjectsEditOp>(
      Collect(pList, beforeZ, [](GameObject& o) { return o.GetVisualTransform(o.GetTime(), false).z; }));
}

// Merges the three arrays into one Placement per list entry, so that Collect can treat them as a
// single value.
EditOpPtr CreateGizmoRotateObjectsEditOp(Pelgin::ObjList* pList, const std::vector<Point>& beforePos,
                                         const std::vector<Point>& beforeAxes, const std::vector<int32_t>& beforeAngles)
{
  std::vector<Placement> before;
  // Arrays of unequal length leave before empty. Three positions with two angles and a list of
  // three then fail the count check as 3 against 0, and the operation changes nothing.
  if (beforeAxes.size() == beforePos.size() && beforeAngles.size() == beforePos.size())
    for (size_t i = 0; i < beforePos.size(); ++i)
      before.push_back({beforePos[i], beforeAxes[i], beforeAngles[i]});
  return Make<GizmoRotateObjectsEditOp>(Collect(pList, before, [](GameObject& o) {
    return Placement{o.m_pos, ShownAxis(o), ShownAngle(o)};
  }));
}

void SendGizmoCallback(const char* pKind, const std::vector<GameObject*>& objects,
                       std::initializer_list<CallbackArg> lists)
{
  lua_State* L = Pelgin::g_pLuaState;
  if (!L || objects.empty())
    return;
  // The stack height is saved so that whatever the call leaves behind is dropped at the end.
  int nTop = lua_gettop(L);
  Pelgin::LuaPrepareCall(L, nullptr, "Msg");
  lua_pushstring(L, "EditorCallback");
  lua_pushstring(L, pKind);
  Pelgin::LuaPushObjList(L, objects);
  // pPoints is tested first; when it is null, pNumbers is dereferenced, so each list must set one
  // of the two.
  for (const CallbackArg& a : lists) {
    if (a.pPoints)
      Pelgin::LuaPushPointVector(L, *a.pPoints);
    else
      Pelgin::LuaPushIntArray(L, a.pNumbers->data(), int(a.pNumbers->size()));
  }
  // The 3 counts the message name, the kind and the object list. A move adds two lists for 5
  // arguments, a rotation four for 7.
  Pelgin::LuaProtectedCall(L, 3 + int(lists.size()), 0, "Msg");
  lua_settop(L, nTop);
}

} // namespace EDIT
