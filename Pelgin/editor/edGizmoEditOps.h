// The undo records of the gizmos' value changes: positions, scales,
// heights, and positions with axes and angles. Each keeps the handles of
// the objects it was made for with their values before and after, so undo
// reaches the same objects whatever the selection holds by then; objects
// gone since are skipped. Made after the change; building one changes
// nothing. Objects carrying gofEditorCallback are reported to the scripts
// through "Msg". Everything runs under the global game lock.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "Corvel/core/crPoint.h"
#include "Pelgin/editor/edEditOp.h"

namespace Pelgin {
class GameObject;
class ObjList;
}

namespace EDIT {

// Each takes the values before the change, one per list entry (stale
// entries included); a count that differs from the list's size (or a null
// list) gives an operation that changes nothing, after the warning.
EditOpPtr CreateGizmoMoveObjectsEditOp(Pelgin::ObjList* pList, const std::vector<Corvel::Point>& before);
EditOpPtr CreateScaleObjectsEditOp(const std::vector<int32_t>& before, Pelgin::ObjList* pList);
EditOpPtr CreateVertGizmoMoveObjectsEditOp(const std::vector<int32_t>& beforeZ, Pelgin::ObjList* pList);
EditOpPtr CreateGizmoRotateObjectsEditOp(Pelgin::ObjList* pList, const std::vector<Corvel::Point>& beforePos,
                                         const std::vector<Corvel::Point>& beforeAxes,
                                         const std::vector<int32_t>& beforeAngles);

// One list after the objects of an editor callback: points or numbers.
struct CallbackArg
{
  const std::vector<Corvel::Point>* pPoints = nullptr;
  const std::vector<int32_t>* pNumbers = nullptr;
};
// "Msg"("EditorCallback", kind, objects, lists...); nothing for no objects.
// The caller collects only objects that carry gofEditorCallback.
void SendGizmoCallback(const char* pKind, const std::vector<Pelgin::GameObject*>& objects,
                       std::initializer_list<CallbackArg> lists);

// The object's axis and angle as shown (an attached object's cached attach orientation).
Corvel::Point ShownAxis(const Pelgin::GameObject& object);
int32_t ShownAngle(const Pelgin::GameObject& object);

} // namespace EDIT
