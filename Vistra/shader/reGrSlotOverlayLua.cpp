// Scripts' requests for the streaming slot overlay, carried to the render
// thread's UI pass.
#include <algorithm>
#include <mutex>

#include "Corvel/core/crBox.h"
#include "Pelgin/luaBase/luaArgs.h"
#include "Pelgin/luaBase/luaCall.h"
#include "Vistra/shader/reGrSlotOverlay.h"
#include "Vistra/texture/txTextureManager.h"
#include "lua.hpp"

namespace Vistra {

namespace {

// Carries one overlay request from any thread to the render thread through a mutex-guarded slot.
// The script function checks its arguments and stores rectangle and edge; the UI pass takes them
// out and draws. There is no queue, so the newest request wins.
struct SlotOverlayRequest
{
  std::mutex lock;
  bool bPending = false;
  float rect[4] = {};
  uint32_t uEdge = 0;
};

SlotOverlayRequest& PendingOverlay()
{
  static SlotOverlayRequest s_Request;
  return s_Request;
}

} // namespace

void RequestStreamingSlots(const float rect[4], uint32_t uEdge)
{
  SlotOverlayRequest& r = PendingOverlay();
  std::lock_guard<std::mutex> lock(r.lock);
  std::copy(rect, rect + 4, r.rect);
  r.uEdge = uEdge;
  r.bPending = true;
}

bool DrawRequestedStreamingSlots(TextureManager& textures)
{
  float rect[4];
  uint32_t uEdge = 0;
  {
    SlotOverlayRequest& r = PendingOverlay();
    std::lock_guard<std::mutex> lock(r.lock);
    if (!r.bPending)
      return false;
    // Cleared under the same lock as the copy, so a request arriving during the draw stays pending
    // for the next pass.
    r.bPending = false;
    std::copy(r.rect, r.rect + 4, rect);
    uEdge = r.uEdge;
  }
  // Runs after the request lock is released, so requesting threads do not wait for the draw or the
  // texture manager's lock.
  DrawStreamingSlots(textures, rect, uEdge);
  return true;
}

// The box's corners are pixels: min is the top left, max the bottom right.
int LuaDrawStreamingSlots(lua_State* L)
{
  const char* const pName = "Pelgin::l_dbgDrawSlots";
  const Corvel::Box* pBox = nullptr;
  int32_t nEdge = 0;
  Pelgin::LuaArgsResult r = Pelgin::LuaReadArgs<const Corvel::Box*, int32_t>(L, &pBox, &nEdge);
  // Bad arguments are reported and answered with nil, and no request is stored.
  if (r.pError) {
    Pelgin::LuaReportFuncError(L, pName, r.pError);
    lua_pushnil(L);
    return 1;
  }
  const float rect[4] = {float(pBox->min.x), float(pBox->min.y), float(pBox->max.x), float(pBox->max.y)};
  RequestStreamingSlots(rect, uint32_t(nEdge));
  return 0;
}

} // namespace Vistra
