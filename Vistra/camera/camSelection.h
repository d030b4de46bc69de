// The selection the max camera orbits and flies to: the editor's selected
// objects while the editor is on, else the objects of the scripts'
// "GetSelection", merged into one bounding sphere in metres.
// Threads: SelectionSphere takes the game lock itself (it may call a script
// function); the merge is pure.
#pragma once

#include <cstdint>
#include <vector>

#include "Corvel/core/crVector.h"

struct lua_State;

namespace Pelgin {
class GameObject;
}

namespace Vistra {

struct CameraSphere
{
  Corvel::Vec3F centre{0, 0, 0}; // metres
  float fRadius = 0.0f;          // metres
};

// Grows the first sphere over the others in list order; false for none.
bool MergeSelectionSpheres(const std::vector<CameraSphere>& spheres, CameraSphere& out);
// The object's sphere: its render object's drawn box when it can tell,
// else the entity's bounding sphere.
CameraSphere ObjectSelectionSphere(const Pelgin::GameObject& object);
// Calls the script's "GetSelection" and keeps the objects it hands back;
// nothing when the function is absent or errs, a type error when it hands
// back anything but a list of objects.
void ScriptSelection(lua_State* L, std::vector<Pelgin::GameObject*>& out);

// The shell hands down the editor's selected object handles.
using EditorSelectionSource = void (*)(std::vector<uint32_t>& handles);
void SetEditorSelectionSource(EditorSelectionSource pSource);

// The whole query under the game lock; false when nothing is selected.
bool SelectionSphere(bool bEditorActive, Corvel::Vec3F& centre, float& fRadius);

} // namespace Vistra
