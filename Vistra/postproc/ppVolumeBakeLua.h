// The script side of the light volume bake: "RenderVolumeInternal" leaves a
// request that the render thread takes at its next primary world frame.
#pragma once

#include <cstdint>

struct lua_State;

namespace Vistra {

struct VolumeBakeRequest
{
  int32_t a[3] = {}, b[3] = {}; // two corners, in any order
  int32_t nSize = 0, nDepth = 0;
};

// A newer request replaces one the render thread has not taken yet.
void RequestVolumeBake(const VolumeBakeRequest& request);
// True once per request; any thread.
bool TakeVolumeBakeRequest(VolumeBakeRequest& out);

void RegisterVolumeBakeLua(lua_State* L);

} // namespace Vistra
