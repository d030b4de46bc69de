// The engine's one minimap: its object layer over the loaded realm and its
// renderer. The renderer's start-up and shutdown bracket it (render thread);
// the UI update asks for the area to refresh and collects its markers; the
// frame start redraws the layer. The refresh box and the markers are the UI
// lock's.
#pragma once

#include <cstdint>
#include <mutex>

#include "Corvel/core/crBox.h"

namespace Vistra {

class RenderDevice;

namespace Minimap {

class Renderer;
class IWorld;

// nSize: "vistra.MiniMapSize". pUILock guards the markers and refresh box.
void Init(RenderDevice& device, int32_t nSize, std::recursive_mutex* pUILock);
void Done();
// Between Init and Done; any thread.
bool IsActive();
// The UI update's two steps; nothing to refresh before Init.
bool GetRefreshBox(Corvel::Box& out);
void UpdateObjects(const Corvel::Box& box);
// Frame start: redraws what is stale, then binds nMainTarget again.
void Render(int32_t nMainTarget);
// Null before Init.
Renderer* GetRenderer();
// A developer switch: the layer is written to the engine file once a
// redraw of the whole map has been drawn; the outcome goes to the console.
void RequestLayerSave(const char* pFileName);
// Tests put a world of their own in place of the realm (null: the realm).
void SetWorld(IWorld* pWorld);

} // namespace Minimap
} // namespace Vistra
