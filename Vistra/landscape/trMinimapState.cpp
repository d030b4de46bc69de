// The engine's one minimap over the realm.
#include "Vistra/landscape/trMinimapState.h"

#include <atomic>
#include <memory>
#include <string>

#include "Corvel/core/crChannels.h"
#include "Corvel/core/crDebug.h"
#include "Pelgin/game/gameLock.h"
#include "Vistra/landscape/trMinimap.h"
#include "Vistra/landscape/trMinimapDraw.h"
#include "Vistra/landscape/trMinimapWorld.h"
#include "Vistra/render/reRenderDevice.h"

namespace Vistra::Minimap {

namespace {

struct MinimapGlobals
{
  ObjectLayer layer;
  RealmWorld realm;
  std::atomic<IWorld*> pWorld{nullptr};
  std::unique_ptr<Renderer> pRenderer;
  std::atomic<RenderDevice*> pDevice{nullptr};
  std::recursive_mutex* pUILock = nullptr;
  std::recursive_mutex ownLock; // stands in for the UI lock when none is given
  std::mutex saveLock;
  std::string savePath;          // under saveLock; empty = no save asked for
  bool bWholeDrawn = false;      // render thread: a redraw covered the whole map
  ItemSource itemSource;         // render thread
};

MinimapGlobals& Globals()
{
  static MinimapGlobals s;
  return s;
}

IWorld& WorldOf(MinimapGlobals& s)
{
  IWorld* p = s.pWorld.load();
  return p ? *p : s.realm;
}

std::recursive_mutex& LayerLock(MinimapGlobals& s)
{
  return s.pUILock ? *s.pUILock : s.ownLock;
}

void SaveLayerIfAsked(MinimapGlobals& s)
{
  std::string path;
  {
    std::lock_guard<std::mutex> guard(s.saveLock);
    if (s.savePath.empty() || !s.bWholeDrawn)
      return;
    path.swap(s.savePath);
  }
  const char* pWhy = s.pDevice.load()->SaveRenderTarget(s.pRenderer->GetLayerTarget(), path.c_str());
  if (pWhy)
    CR_PRINT_ERROR(Corvel::g_chVistra, "minimap layer: could not write %s: %s\n", path.c_str(), pWhy);
  else
    CR_PRINT(Corvel::g_chVistra, "minimap layer: wrote %s\n", path.c_str());
}

} // namespace

void RequestLayerSave(const char* pFileName)
{
  MinimapGlobals& s = Globals();
  std::lock_guard<std::mutex> guard(s.saveLock);
  s.savePath = pFileName ? pFileName : "";
}

void Init(RenderDevice& device, int32_t nSize, std::recursive_mutex* pUILock)
{
  MinimapGlobals& s = Globals();
  s.pUILock = pUILock;
  s.pRenderer = std::make_unique<Renderer>(s.layer);
  s.pRenderer->Init(device, nSize);
  s.pDevice.store(&device);
}

void Done()
{
  MinimapGlobals& s = Globals();
  s.pDevice.store(nullptr);
  s.pRenderer.reset();
  s.itemSource = nullptr;
}

bool IsActive()
{
  return Globals().pDevice.load() != nullptr;
}

bool GetRefreshBox(Corvel::Box& out)
{
  MinimapGlobals& s = Globals();
  RenderDevice* pDevice = s.pDevice.load();
  return s.layer.GetRefreshBox(WorldOf(s), pDevice != nullptr, pDevice ? pDevice->GetResetCount() : 0, out);
}

void UpdateObjects(const Corvel::Box& box)
{
  MinimapGlobals& s = Globals();
  std::lock_guard<std::recursive_mutex> guard(LayerLock(s));
  s.layer.UpdateObjects(WorldOf(s), box);
}

// The map box is the realm's terrain, which a change of world deletes and a
// new map resizes, each holding the frame lock: the first of the game's locks,
// so a frame only tries it.
bool ReadMapBox(const IWorld& world, Corvel::Box& out)
{
  std::unique_lock<std::recursive_mutex> change(Pelgin::g_FrameLock, std::try_to_lock);
  if (!change.owns_lock() || !world.HasMap())
    return false;
  out = world.GetMapBox();
  return true;
}

void Render(int32_t nMainTarget)
{
  MinimapGlobals& s = Globals();
  if (!s.pRenderer || !s.pDevice.load())
    return;
  Corvel::Box map;
  // While a change of world or a new map runs the layer waits for a later frame.
  if (!ReadMapBox(WorldOf(s), map))
    return;
  {
    std::lock_guard<std::recursive_mutex> guard(LayerLock(s));
    s.bWholeDrawn |= !map.IsEmpty() && s.layer.GetRefresh() == map;
  }
  s.pRenderer->RenderLayer(map, nMainTarget, &LayerLock(s));
  SaveLayerIfAsked(s);
}

Renderer* GetRenderer()
{
  return Globals().pRenderer.get();
}

void SetItemSource(ItemSource source)
{
  Globals().itemSource = std::move(source);
}

void DrawItem(const Corvel::Box& screen, const Corvel::Box& clip, float fAngle, vd3d::IDirect3DBaseTexture9* pMask)
{
  MinimapGlobals& s = Globals();
  if (!s.pRenderer || !s.pDevice.load() || !s.itemSource)
    return;
  ItemInputs in;
  s.itemSource(in);
  in.pMask = pMask;
  Corvel::Box map;
  if (in.nMapWidth == 0 && ReadMapBox(WorldOf(s), map))
    in.nMapWidth = map.max.x - map.min.x;
  s.pRenderer->SetDrawParams(screen, clip, fAngle);
  s.pRenderer->DrawTerrain(in);
  s.pRenderer->DrawOverlays(in);
}

void SetWorld(IWorld* pWorld)
{
  Globals().pWorld.store(pWorld);
}

} // namespace Vistra::Minimap
