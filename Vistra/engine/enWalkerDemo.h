// The walk demo's Workers drawn skinned in the user-interface frame, until
// the scene frames draw game objects themselves: the script thread hands
// over the objects to draw (DemoDrawWalkers), the render thread draws each
// through a model stand-in with a camera that follows the first, and while
// they walk the model statistics go to the log once a second.
#pragma once

#include <cstdint>
#include <vector>

struct lua_State;

namespace Pelgin {
class Entity;
}

namespace Vistra {

class StandardParams;

struct DemoWalker
{
  Pelgin::Entity* pEntity = nullptr;
  int32_t nState = -1;
  float fPos[3] = {};  // metres
  int32_t nAngle = 0;  // arc-minutes
  int32_t nTime = 0;   // ms of the object's clock
};

// Replaces what is drawn (nothing for an empty list). Any thread.
void SetDemoWalkers(const std::vector<DemoWalker>& walkers);
// Render thread, in the frame's scene hook: answers the objects drawn.
uint32_t DrawDemoWalkers(StandardParams* pBlock);
// Render thread, before the model assets go.
void StopDemoWalkers();
// DemoDrawWalkers(object, ...): the objects to draw from now on; no arguments clear them.
void RegisterWalkerDemoLua(lua_State* L);

} // namespace Vistra
