// Place and delete records for the brushes, until the object edit
// operations with the scripts' own undo entries replace this file: the
// records hold class, place, angle and axis, and re-created objects get
// those back. Everything runs under the global game lock.
#include "Pelgin/editor/edObjectsEditOps.h"

#include <new>
#include <string>

#include "Pelgin/editor/edEditor.h"
#include "Pelgin/editor/edObjectRecord.h"
#include "Pelgin/game/gameConsole.h"
#include "Pelgin/ge/geGameObject.h"
#include "Pelgin/ge/geMap.h"
#include "Pelgin/ge/geObjectFlags.h"
#include "Pelgin/ge/geObjectLife.h"
#include "Pelgin/ge/geRealm.h"
#include "Pelgin/luaBase/luaPush.h"
#include "Pelgin/luaBase/luaState.h"
#include "lua.hpp"

using Corvel::Point;
using Pelgin::GameObject;

namespace EDIT {

namespace {

// Matches the records against the map in deselect mode, so matched objects leave the selection
// before the scripts are told and before any of them is ended.
void RemoveRecorded(const RecordList& list, Pelgin::Realm* pRealm)
{
  if (!pRealm || !pRealm->GetMap() || list.m_Records.empty())
    return;
  // The finder keeps a reference to the selection it is given, so this empty list, used when there
  // is no editor, has to outlive it.
  Pelgin::ObjList none;
  Pelgin::ObjList& selection = g_pEditor ? g_pEditor->GetSelection() : none;
  CEnumObjs finder(list.m_Records, CEnumObjs::kDeselect, selection, 0);
  finder.Run(*pRealm->GetMap(), list.m_Box);
  std::vector<GameObject*> told;
  for (size_t i = finder.m_Matched.FirstValid(0); i < finder.m_Matched.GetCount(); i = finder.m_Matched.NextValid(i))
    if (GameObject* pObject = finder.m_Matched.ResolveAt(i); pObject->GetGameFlags() & Pelgin::gofEditorCallback)
      told.push_back(pObject);
  SendEditorCallback("CallbackDelete", told);
  // The callback runs script code that may end some of these objects, so the handles are resolved
  // again here and the pointers in told are not reused.
  for (size_t i = finder.m_Matched.FirstValid(0); i < finder.m_Matched.GetCount(); i = finder.m_Matched.NextValid(i))
    if (GameObject* pObject = finder.m_Matched.ResolveAt(i))
      pObject->Done(true);
}

// A record whose object cannot be created is skipped and the rest still come back.
void Recreate(const RecordList& list)
{
  std::vector<GameObject*> told;
  for (const ObjectUndoRecord& r : list.m_Records) {
    GameObject* pObject = Pelgin::CreateObjectWithTemplate(r.m_Class, r.m_Pos);
    if (!pObject)
      continue;
    pObject->SetAxis(Point(r.m_Axis[0], r.m_Axis[1], r.m_Axis[2]), 0, 0);
    pObject->SetAngle(r.m_nAngle, 0, 0);
    pObject->SetFlags(Pelgin::gofPermanent);
    if (pObject->GetGameFlags() & Pelgin::gofEditorCallback)
      told.push_back(pObject);
  }
  // Sent once after the loop, so the scripts see every new object with its axis, angle and flags
  // already set.
  SendEditorCallback("CallbackPlace", told);
}

class ObjectsEditOp final : public IEditOp, public Corvel::CRefCounted
{
public:
  ObjectsEditOp(RecordList records, bool bPlace) : m_Records(std::move(records)), m_bPlace(bPlace) {}
  // The flag picks the direction: with m_bPlace false (a delete), Redo removes the objects and
  // Undo makes them anew.
  void Redo(Pelgin::Realm* pRealm) override { m_bPlace ? Recreate(m_Records) : RemoveRecorded(m_Records, pRealm); }
  void Undo(Pelgin::Realm* pRealm) override { m_bPlace ? RemoveRecorded(m_Records, pRealm) : Recreate(m_Records); }

private:
  RecordList m_Records;
  bool m_bPlace;
};

} // namespace

EditOpPtr CreatePlaceObjectsEditOp(Pelgin::ObjList* pList)
{
  // If the operation cannot be allocated, nothrow new yields null and the returned pointer is
  // empty. The false leaves each record's selected mark to the object's own gofEditorSelection
  // flag.
  return EditOpPtr(new (std::nothrow) ObjectsEditOp(RecordObjects(pList, false), true));
}

EditOpPtr CreateDeleteObjectsEditOp(Pelgin::ObjList* pList)
{
  return EditOpPtr(new (std::nothrow) ObjectsEditOp(RecordObjects(pList, false), false));
}

void SendEditorCallback(const char* pKind, const std::vector<GameObject*>& objects)
{
  lua_State* L = Pelgin::g_pLuaState;
  if (!L || objects.empty())
    return;
  // The saved top lets the one lua_settop at the end drop whatever is left: a Msg that is not a
  // function, or an error value.
  int nTop = lua_gettop(L);
  lua_getglobal(L, "Msg");
  if (lua_isfunction(L, -1)) {
    lua_pushstring(L, "EditorCallback");
    lua_pushstring(L, pKind);
    Pelgin::LuaPushObjList(L, objects);
    // Three arguments: the message name, the kind and the object list. A failed call leaves one
    // error value on the stack.
    if (lua_pcall(L, 3, 0, 0) != 0) {
      // An error value may be a table or nil, for which lua_tostring gives null, so its type name
      // is logged instead.
      std::string text = lua_isstring(L, -1) ? lua_tostring(L, -1) : luaL_typename(L, -1);
      Pelgin::ConsoleLog(text.c_str());
    }
  }
  lua_settop(L, nTop);
}

} // namespace EDIT
