// Place, delete and the value operations over objects, and the editor
// callback messages they send.
#include "Pelgin/editor/edObjectsEditOps.h"

#include <algorithm>
#include <unordered_map>

#include "Pelgin/editor/edEditor.h"
#include "Pelgin/editor/edSelection.h"
#include "Pelgin/entity/entClasses.h"
#include "Pelgin/ge/geGameObject.h"
#include "Pelgin/ge/geMap.h"
#include "Pelgin/ge/geObjectFlags.h"
#include "Pelgin/ge/geObjectGroups.h"
#include "Pelgin/ge/geObjectLife.h"
#include "Pelgin/ge/geRealm.h"
#include "Pelgin/luaBase/luaCall.h"
#include "Pelgin/luaBase/luaPush.h"
#include "Pelgin/luaBase/luaState.h"
#include "lua.hpp"

using Corvel::Point;
using Pelgin::GameObject;
using Pelgin::Handle;

namespace EDIT {

namespace {

// Game flags the engine keeps for itself (motion, fades, ground cache, the
// editor's own marks): a re-created object keeps its own values of these.
constexpr uint32_t kEngineGameFlags = Pelgin::gofEditorSelection | Pelgin::gofEditorCursorObj |
                                      Pelgin::gofGroundStale | Pelgin::gofInterpolating | Pelgin::gofWaitingGC |
                                      Pelgin::gofAnimated | Pelgin::gofAttachedToBone | Pelgin::gofRefitted |
                                      Pelgin::gofDirtyVisuals | Pelgin::gofFading;

void PushCallbackList(lua_State* L, const CallbackList& list)
{
  if (const auto* pPoints = std::get_if<std::vector<Point>>(&list)) {
    lua_createtable(L, int(pPoints->size()), 0);
    for (size_t i = 0; i < pPoints->size(); ++i) {
      Pelgin::LuaPushPointValue(L, (*pPoints)[i]);
      lua_rawseti(L, -2, int(i + 1));
    }
    return;
  }
  const auto& values = std::get<std::vector<int32_t>>(list);
  lua_createtable(L, int(values.size()), 0);
  for (size_t i = 0; i < values.size(); ++i) {
    lua_pushinteger(L, values[i]);
    lua_rawseti(L, -2, int(i + 1));
  }
}

Pelgin::ObjList* EditorSelection() { return g_pEditor ? &g_pEditor->GetSelection() : nullptr; }

// The objects a delete ends lie anywhere in their pool: each one's lines are
// asked for a few objects before it is reached, so that the misses overlap.
constexpr size_t kPrefetchAhead = 4;

void PrefetchObject(const GameObject* pObject)
{
  const char* p = reinterpret_cast<const char*>(pObject);
  for (size_t u = 0; u < sizeof(GameObject); u += 64)
    __builtin_prefetch(p + u);
  __builtin_prefetch(p + sizeof(GameObject) - 1);
}

void PrefetchObjectAt(const std::vector<GameObject*>& objects, size_t i)
{
  if (i < objects.size())
    PrefetchObject(objects[i]);
}

// The live objects of the handles, in order.
std::vector<GameObject*> ResolveAhead(const Pelgin::HandleManager& handles, const Pelgin::ObjList& list)
{
  std::vector<GameObject*> objects;
  objects.reserve(list.GetCount());
  for (Handle h : list.m_Handles)
    if (GameObject* pObject = handles.Resolve(h))
      objects.push_back(pObject);
  return objects;
}

GameObject* Forwarded(Handle h)
{
  if (g_pEditor)
    return g_pEditor->GetForwarding().Resolve(h);
  Pelgin::HandleManager* pHandles = Pelgin::HandleManager::Get();
  GameObject* pObject = pHandles ? pHandles->Resolve(h) : nullptr;
  return pObject && !pObject->IsDone() ? pObject : nullptr;
}

} // namespace

// Place and delete: the same records, applied in opposite directions.
class RecordsEditOp : public IEditOp, public Corvel::CRefCounted
{
public:
  explicit RecordsEditOp(RecordList records) : m_Records(std::move(records)) {}

protected:
  void Remove(Pelgin::Realm* pRealm) { RemoveRecordedObjects(m_Records, pRealm); }
  void Recreate() { RecreateRecordedObjects(m_Records); }

  RecordList m_Records;
};

class PlaceObjectsEditOp final : public RecordsEditOp
{
public:
  using RecordsEditOp::RecordsEditOp;
  void Redo(Pelgin::Realm*) override { Recreate(); }
  void Undo(Pelgin::Realm* pRealm) override { Remove(pRealm); }
};

class DeleteObjectsEditOp final : public RecordsEditOp
{
public:
  using RecordsEditOp::RecordsEditOp;
  void Redo(Pelgin::Realm* pRealm) override { Remove(pRealm); }
  void Undo(Pelgin::Realm*) override { Recreate(); }
};

// The values of one object before and after; each operation reads the fields it needs.
struct ObjectValues
{
  Point pos;
  Point axis;
  int32_t n = 0;
};

class ObjectValuesEditOp : public IEditOp, public Corvel::CRefCounted
{
public:
  struct Entry
  {
    Handle h;
    ObjectValues before, after;
  };
  // pKind: the callback sent after each application with the lists given
  // (empty, of the types its values have); null sends none.
  ObjectValuesEditOp(std::vector<Entry> entries, const char* pKind = nullptr, std::vector<CallbackList> lists = {})
      : m_Entries(std::move(entries)), m_pKind(pKind), m_Lists(std::move(lists))
  {
  }
  void Redo(Pelgin::Realm*) override { Apply(true); }
  void Undo(Pelgin::Realm*) override { Apply(false); }

protected:
  // Sets one object's values; bReport: it carries gofEditorCallback.
  virtual void ApplyOne(GameObject& object, const ObjectValues& to, bool bReport) = 0;
  // The object and one value for each of the callback's lists, in order.
  template <class... Values> void Note(GameObject& object, const Values&... values)
  {
    m_Reported.push_back(&object);
    size_t i = 0;
    (std::get<std::vector<Values>>(m_Lists[i++]).push_back(values), ...);
  }

private:
  void Apply(bool bAfter)
  {
    m_Reported.clear();
    for (CallbackList& list : m_Lists)
      std::visit([](auto& values) { values.clear(); }, list);
    for (const Entry& e : m_Entries)
      if (GameObject* pObject = Forwarded(e.h))
        ApplyOne(*pObject, bAfter ? e.after : e.before,
                 (pObject->GetGameFlags() & Pelgin::gofEditorCallback) != 0);
    if (m_pKind)
      SendEditorCallback(m_pKind, m_Reported, m_Lists);
  }

  std::vector<Entry> m_Entries;
  const char* m_pKind;
  std::vector<CallbackList> m_Lists;
  std::vector<GameObject*> m_Reported;
};

using Points = std::vector<Point>;
using Numbers = std::vector<int32_t>;

class RotateObjectsEditOp final : public ObjectValuesEditOp
{
public:
  using ObjectValuesEditOp::ObjectValuesEditOp;

private:
  void ApplyOne(GameObject& o, const ObjectValues& to, bool) override { o.SetAngle(to.n, o.GetTime(), 0); }
};

class ScaleObjectsEditOp final : public ObjectValuesEditOp
{
public:
  explicit ScaleObjectsEditOp(std::vector<Entry> entries)
      : ObjectValuesEditOp(std::move(entries), "CallbackScale", {Numbers(), Numbers()})
  {
  }

private:
  void ApplyOne(GameObject& o, const ObjectValues& to, bool bReport) override
  {
    if (bReport)
      Note(o, int32_t(o.m_scale), to.n);
    o.SetScale(uint16_t(to.n));
  }
};

class VertGizmoMoveObjectsEditOp final : public ObjectValuesEditOp
{
public:
  using ObjectValuesEditOp::ObjectValuesEditOp;

private:
  void ApplyOne(GameObject& o, const ObjectValues& to, bool) override
  {
    int32_t t = o.GetTime();
    Point p = o.GetVisualTransform(t, false);
    p.z = to.n;
    o.SetPos(p, t, 0);
  }
};

class GizmoMoveObjectsEditOp final : public ObjectValuesEditOp
{
public:
  explicit GizmoMoveObjectsEditOp(std::vector<Entry> entries)
      : ObjectValuesEditOp(std::move(entries), "CallbackMove", {Points(), Points()})
  {
  }

private:
  void ApplyOne(GameObject& o, const ObjectValues& to, bool bReport) override
  {
    int32_t t = o.GetTime();
    if (bReport)
      Note(o, o.GetVisualTransform(t, false), to.pos);
    o.SetPos(to.pos, t, 0);
  }
};

class GizmoRotateObjectsEditOp final : public ObjectValuesEditOp
{
public:
  explicit GizmoRotateObjectsEditOp(std::vector<Entry> entries)
      : ObjectValuesEditOp(std::move(entries), "CallbackRotate", {Points(), Numbers(), Points(), Numbers()})
  {
  }

private:
  void ApplyOne(GameObject& o, const ObjectValues& to, bool bReport) override
  {
    int32_t t = o.GetTime();
    if (bReport)
      Note(o, o.GetAxis(), o.GetAttachAngle(), to.axis, to.n);
    o.SetPos(to.pos, t, 0);
    // Both axes were read from the object: each comes back exactly.
    o.RestoreAxis(to.axis, t);
    o.SetAngle(to.n, t, 0);
  }
};

void SendEditorCallback(const char* pKind, const std::vector<GameObject*>& objects,
                        const std::vector<CallbackList>& lists)
{
  lua_State* L = Pelgin::g_pLuaState;
  if (objects.empty() || !L)
    return;
  int nTop = lua_gettop(L);
  Pelgin::LuaPrepareCall(L, nullptr, "Msg");
  lua_pushstring(L, "EditorCallback");
  lua_pushstring(L, pKind);
  Pelgin::LuaPushObjList(L, objects);
  for (const CallbackList& list : lists)
    PushCallbackList(L, list);
  Pelgin::LuaProtectedCall(L, 3 + int(lists.size()), 1, "Msg");
  lua_settop(L, nTop);
}

EditOpPtr CreatePlaceObjectsEditOp(Pelgin::ObjList* pList)
{
  return EditOpPtr(new PlaceObjectsEditOp(BuildObjectUndoRecords(pList, true, false)));
}

EditOpPtr CreateDeleteObjectsEditOp(Pelgin::ObjList* pList)
{
  return EditOpPtr(new DeleteObjectsEditOp(BuildObjectUndoRecords(pList, true, false)));
}

namespace {

using Entries = std::vector<ObjectValuesEditOp::Entry>;

// One entry per live object of the list that has a before value; fill sets
// the entry's values from the object and its position in the list.
template <class Fill> Entries PairWithList(Pelgin::ObjList* pList, size_t nValues, Fill fill)
{
  Entries out;
  if (!pList)
    return out;
  size_t n = std::min(nValues, pList->GetCount());
  for (size_t i = 0; i < n; ++i)
    if (GameObject* pObject = pList->ResolveAt(i)) {
      ObjectValuesEditOp::Entry e{pObject->m_handle, {}, {}};
      fill(*pObject, i, e);
      out.push_back(e);
    }
  return out;
}

} // namespace

EditOpPtr CreateRotateObjectsEditOp(const std::vector<int32_t>& before, Pelgin::ObjList* pSelection)
{
  return EditOpPtr(new RotateObjectsEditOp(PairWithList(pSelection, before.size(), [&](GameObject& o, size_t i, auto& e) {
    e.before.n = before[i];
    e.after.n = o.m_angle;
  })));
}

EditOpPtr CreateScaleObjectsEditOp(const std::vector<int32_t>& before, Pelgin::ObjList* pSelection)
{
  return EditOpPtr(new ScaleObjectsEditOp(PairWithList(pSelection, before.size(), [&](GameObject& o, size_t i, auto& e) {
    e.before.n = before[i];
    e.after.n = o.m_scale;
  })));
}

EditOpPtr CreateVertGizmoMoveObjectsEditOp(const std::vector<int32_t>& before, Pelgin::ObjList* pSelection)
{
  return EditOpPtr(
      new VertGizmoMoveObjectsEditOp(PairWithList(pSelection, before.size(), [&](GameObject& o, size_t i, auto& e) {
        e.before.n = before[i];
        e.after.n = o.GetVisualTransform(o.GetTime(), false).z;
      })));
}

EditOpPtr CreateGizmoMoveObjectsEditOp(Pelgin::ObjList* pSelection, const std::vector<Point>& before)
{
  return EditOpPtr(
      new GizmoMoveObjectsEditOp(PairWithList(pSelection, before.size(), [&](GameObject& o, size_t i, auto& e) {
        e.before.pos = before[i];
        e.after.pos = o.m_pos;
      })));
}

EditOpPtr CreateGizmoRotateObjectsEditOp(Pelgin::ObjList* pSelection, const std::vector<Point>& beforePositions,
                                         const std::vector<Point>& beforeAxes,
                                         const std::vector<int32_t>& beforeAngles)
{
  size_t n = std::min({beforePositions.size(), beforeAxes.size(), beforeAngles.size()});
  return EditOpPtr(new GizmoRotateObjectsEditOp(PairWithList(pSelection, n, [&](GameObject& o, size_t i, auto& e) {
    e.before = {beforePositions[i], beforeAxes[i], beforeAngles[i]};
    e.after = {o.m_pos, o.GetAxis(), o.GetAttachAngle()};
  })));
}

void RemoveRecordedObjects(const RecordList& records, Pelgin::Realm* pRealm)
{
  if (!pRealm || !pRealm->GetMap() || records.m_Records.empty())
    return;
  Pelgin::ObjList noSelection;
  Pelgin::ObjList* pSelection = EditorSelection();
  CEnumObjs matcher(records.m_Records, CEnumObjs::kDeselect, pSelection ? *pSelection : noSelection,
                    GetLockedCollectionIndex());
  matcher.Run(*pRealm->GetMap(), records.m_Box);
  Pelgin::ObjList& found = matcher.m_Matched;
  const Pelgin::HandleManager* pHandles = Pelgin::HandleManager::Get();
  if (!pHandles)
    return;
  std::vector<GameObject*> reported;
  std::vector<GameObject*> objects = ResolveAhead(*pHandles, found);
  for (size_t i = 0; i < objects.size(); ++i) {
    PrefetchObjectAt(objects, i + kPrefetchAhead);
    if (objects[i]->GetGameFlags() & Pelgin::gofEditorCallback)
      reported.push_back(objects[i]);
  }
  SendEditorCallback("CallbackDelete", reported);
  // The callback may have ended some and freed their records: each handle is
  // resolved again before its object is ended.
  for (size_t i = 0; i < found.m_Handles.size(); ++i) {
    if (i + kPrefetchAhead < found.m_Handles.size())
      if (const GameObject* pAhead = pHandles->Resolve(found.m_Handles[i + kPrefetchAhead]))
        PrefetchObject(pAhead);
    if (GameObject* pObject = pHandles->Resolve(found.m_Handles[i]); pObject && !pObject->IsDone())
      pObject->Done(true, Pelgin::g_pLuaState);
  }
  found.Clear();
}

namespace {

void CallSetCollectionIndex(GameObject& object, uint32_t uIndex)
{
  lua_State* L = Pelgin::g_pLuaState;
  if (!L)
    return;
  int nTop = lua_gettop(L);
  Pelgin::LuaPrepareCall(L, "Object", "SetCollectionIndex");
  Pelgin::LuaPushGameObject(L, &object);
  lua_pushinteger(L, lua_Integer(uIndex));
  Pelgin::LuaProtectedCall(L, 2, 1, "SetCollectionIndex");
  lua_settop(L, nTop);
}

// Steps 2 to 7 of making a recorded object anew, on the new object.
void ShapeRecreated(GameObject& o, const ObjectUndoRecord& r)
{
  o.SetState(r.m_nState, 0, 100, 0);
  // Every change of a mask finds the object in its map cell again, so a new
  // object without attachments (the rule) changes only the bits that differ.
  bool bAlone = o.Ex().m_attaches.empty();
  if (!bAlone) {
    o.ClearHierarchyEnumFlags(o.GetEnumFlags());
    o.SetHierarchyEnumFlags(r.m_uEnumFlags);
  } else if (o.GetEnumFlags() != r.m_uEnumFlags) {
    if (uint32_t uOff = o.GetEnumFlags() & ~r.m_uEnumFlags)
      o.ClearEnumFlags(uOff);
    if (uint32_t uOn = r.m_uEnumFlags & ~o.GetEnumFlags())
      o.SetEnumFlags(uOn);
  }
  // The recorded flags exactly: OR alone cannot take off a class default.
  uint32_t uGame = (r.m_uGameFlags & ~kEngineGameFlags) | Pelgin::gofPermanent;
  if (uint32_t uOn = uGame & ~o.GetGameFlags(); uOn || !bAlone)
    o.SetHierarchyFlags(bAlone ? uOn : uGame);
  if (uint32_t uExtra = o.GetGameFlags() & ~uGame & ~kEngineGameFlags)
    o.ClearFlags(uExtra);
  // The matcher compares angle and axis, so they come back before the
  // scripts' entry; an attached object takes its own from its parent.
  if (!o.Ex().m_pParent && r.m_Axis.z != Corvel::InvalidZ) {
    int32_t t = o.GetTime();
    if (o.GetAxis() != r.m_Axis)
      o.RestoreAxis(r.m_Axis, t);
    if (o.m_angle != r.m_nAngle)
      o.SetAngle(r.m_nAngle, t, 0);
  }
  CallSetCollectionIndex(o, r.m_uCollection);
  ApplyScriptEntry(r, o);
  if (r.m_bSelected && !(o.GetGameFlags() & Pelgin::gofEditorSelection)) {
    o.SetFlags(Pelgin::gofEditorSelection);
    if (Pelgin::ObjList* pSelection = EditorSelection())
      pSelection->Add(o.m_handle);
  }
}

// The recorded group rings among the new objects (a dead one breaks its ring).
void RestoreGroups(const RecordList& records, const std::vector<Handle>& made)
{
  const auto& rs = records.m_Records;
  std::vector<bool> handled(rs.size(), false);
  for (size_t i = 0; i < rs.size(); ++i) {
    if (handled[i])
      continue;
    handled[i] = true;
    if (rs[i].m_nGroupLink < 0)
      continue;
    Pelgin::ObjList ring;
    int32_t nLink = rs[i].m_nGroupLink;
    while (nLink >= 0 && size_t(nLink) < rs.size() && !handled[size_t(nLink)]) {
      ring.Add(made[size_t(nLink)]);
      handled[size_t(nLink)] = true;
      nLink = rs[size_t(nLink)].m_nGroupLink;
    }
    ring.Add(made[i]);
    if (made[i] && Forwarded(made[i]))
      Pelgin::GroupObjects(ring);
  }
}

} // namespace

void RecreateRecordedObjects(const RecordList& records)
{
  std::vector<Handle> made(records.m_Records.size(), 0);
  std::vector<GameObject*> placed;
  for (size_t i = 0; i < records.m_Records.size(); ++i) {
    const ObjectUndoRecord& r = records.m_Records[i];
    GameObject* pObject = Pelgin::CreateObjectWithTemplate(r.m_Class, r.m_Pos);
    if (!pObject || !pObject->m_handle || pObject->IsDone())
      continue;
    made[i] = pObject->m_handle;
    ShapeRecreated(*pObject, r);
    if (g_pEditor)
      g_pEditor->GetForwarding().Note(r.m_hSource, pObject->m_handle);
    if (pObject->GetGameFlags() & Pelgin::gofEditorCallback)
      placed.push_back(pObject);
  }
  RestoreGroups(records, made);
  // The scripts' entries may have ended some of them.
  placed.erase(std::remove_if(placed.begin(), placed.end(), [](GameObject* p) { return p->IsDone(); }),
               placed.end());
  SendEditorCallback("CallbackPlace", placed);
}

} // namespace EDIT
