// Lining objects up on a grid: a position rounded to a step in the frame the
// object's angle turns, an angle rounded to a step, and whole groups moved by
// the correction their reference object needs. Callers hold g_GameLock and
// test "EditorSnappingDisabled" themselves, except SnapGroup which tests it.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "Corvel/core/crMath.h"
#include "Pelgin/ge/geHandleManager.h"

struct lua_State;

namespace Pelgin {
class GameObject;
}

namespace EDIT {

// The point rounded to the object's position grid; the given step replaces
// the object's "editor_snap_pos_step". Unsnappable classes keep the point.
Corvel::Point SnapPosition(Pelgin::GameObject* pObject, const Corvel::Point& p, bool bVertical,
                           std::optional<int32_t> step, int32_t nAngle);
// The angle rounded to the object's "editor_snap_angle_step".
int32_t SnapAngle(Pelgin::GameObject* pObject, int32_t nAngle);
// The angle the grid of an object is turned by: its attachment angle when attached.
int32_t SnapAngleOf(const Pelgin::GameObject* pObject);

// The object the group lines up by, with its place in the list (stale entries
// counted): the first one already on its grid, else the heaviest off it.
std::pair<int32_t, Pelgin::GameObject*> FindSnapReference(std::vector<Pelgin::Handle>& list, bool bVertical,
                                                          std::optional<int32_t> step);
// Moves every live object of the list by the reference's correction.
void SnapGroup(std::vector<Pelgin::Handle>& list, Pelgin::GameObject* pReference, bool bVertical,
               std::optional<int32_t> step);

void RegisterSnapLua(lua_State* L);

} // namespace EDIT
