// The engine's one minimap: its object layer over the loaded realm and its
// renderer. The renderer's start-up and shutdown bracket it (render thread);
// the UI update asks for the area to refresh and collects its markers; the
// frame start redraws the layer. The refresh box and the markers are the UI
// lock's.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>

#include "Corvel/core/crBox.h"

namespace Vistra {

class RenderDevice;
namespace vd3d {
struct IDirect3DBaseTexture9;
}

namespace Minimap {

class Renderer;
class IWorld;
struct ItemInputs;

// Fills what an interface item draws over: the baked terrain, the influence
// grid and the last drawn view. Render thread.
using ItemSource = std::function<void(ItemInputs&)>;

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
// The map box Render draws over: the world's, read while no change of world
// or new map runs (they hold the frame lock, which this only tries); false
// meanwhile, and when there is no map. Any thread.
bool ReadMapBox(const IWorld& world, Corvel::Box& out);
// Null before Init.
Renderer* GetRenderer();
// A developer switch: the layer is written to the engine file once a
// redraw of the whole map has been drawn; the outcome goes to the console.
void RequestLayerSave(const char* pFileName);
// The frame's side of interface items; an empty source draws no item.
void SetItemSource(ItemSource source);
// Draws one minimap item of the interface: placed in screen, cut by clip
// and pMask (null: no mask), turned by fAngle degrees. Render thread; does
// nothing before Init, without a source or without a baked terrain.
void DrawItem(const Corvel::Box& screen, const Corvel::Box& clip, float fAngle, vd3d::IDirect3DBaseTexture9* pMask);
// Tests put a world of their own in place of the realm (null: the realm).
void SetWorld(IWorld* pWorld);

} // namespace Minimap
} // namespace Vistra
