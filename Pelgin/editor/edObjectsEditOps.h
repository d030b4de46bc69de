// Undo records for objects that brushes place and delete, and the editor
// callback message that tells the scripts about them.
#pragma once

#include <vector>

#include "Pelgin/editor/edEditOp.h"
#include "Pelgin/ge/geObjList.h"

namespace Pelgin {
class GameObject;
}

namespace EDIT {

// Records the live objects of the list (just placed); Undo removes the
// objects it finds at the records, Redo makes them anew.
EditOpPtr CreatePlaceObjectsEditOp(Pelgin::ObjList* pList);
// Records the live objects of the list, which are about to be deleted; Undo
// makes them anew, Redo removes them again.
EditOpPtr CreateDeleteObjectsEditOp(Pelgin::ObjList* pList);
// "Msg"("EditorCallback", kind, objects); nothing for no objects.
void SendEditorCallback(const char* pKind, const std::vector<Pelgin::GameObject*>& objects);

} // namespace EDIT
