// Undo records of object changes: placing and deleting (objects found again
// by their records, or made anew from them with the scripts' undo entries),
// and the value operations of the gizmos and the selection (angles, scales,
// heights, positions, whole poses). Each is built after its change (a delete
// just before the objects go); building changes nothing. The value
// operations keep the handles of their objects and resolve them through the
// editor's forwarding table, so an object deleted and brought back by undo
// is still theirs. Changed objects that carry gofEditorCallback are reported
// to the scripts through Msg("EditorCallback", kind, objects, ...).
// Script thread, under the global game lock.
#pragma once

#include <cstdint>
#include <variant>
#include <vector>

#include "Corvel/core/crPoint.h"
#include "Pelgin/editor/edEditOp.h"
#include "Pelgin/editor/edObjectRecord.h"

namespace Pelgin {
class GameObject;
class ObjList;
class Realm;
}

namespace EDIT {

// Lists after the objects of an editor callback: points or integers.
using CallbackList = std::variant<std::vector<Corvel::Point>, std::vector<int32_t>>;
// Msg("EditorCallback", kind, objects, lists...); nothing for no objects.
void SendEditorCallback(const char* pKind, const std::vector<Pelgin::GameObject*>& objects,
                        const std::vector<CallbackList>& lists = {});

// Null lists record nothing. The delete operation must be made while the objects still live.
EditOpPtr CreatePlaceObjectsEditOp(Pelgin::ObjList* pList);
EditOpPtr CreateDeleteObjectsEditOp(Pelgin::ObjList* pList);

// The i-th before value belongs to the i-th entry of the list; stale entries
// drop their value, and values past the end of either side are dropped.
EditOpPtr CreateRotateObjectsEditOp(const std::vector<int32_t>& beforeAngles, Pelgin::ObjList* pSelection);
EditOpPtr CreateScaleObjectsEditOp(const std::vector<int32_t>& beforeScales, Pelgin::ObjList* pSelection);
EditOpPtr CreateVertGizmoMoveObjectsEditOp(const std::vector<int32_t>& beforeHeights, Pelgin::ObjList* pSelection);
EditOpPtr CreateGizmoMoveObjectsEditOp(Pelgin::ObjList* pSelection, const std::vector<Corvel::Point>& beforePositions);
EditOpPtr CreateGizmoRotateObjectsEditOp(Pelgin::ObjList* pSelection, const std::vector<Corvel::Point>& beforePositions,
                                         const std::vector<Corvel::Point>& beforeAxes,
                                         const std::vector<int32_t>& beforeAngles);

// Takes the recorded objects found on the map out of the world (and out of
// the selection), telling the scripts first.
void RemoveRecordedObjects(const RecordList& records, Pelgin::Realm* pRealm);
// Makes the recorded objects anew with their state, flags, collection,
// angle and axis, script entries, selection and groups; notes old -> new
// handles in the editor's forwarding table.
void RecreateRecordedObjects(const RecordList& records);

// Registers editor.BegOperation and editor.EndOperation.
void RegisterObjectOpsLua(struct lua_State* L);

} // namespace EDIT
