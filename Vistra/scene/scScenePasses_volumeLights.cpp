// Volume-light bakes in the world frame. While a bake runs, the builder
// draws the main view from the centre of the cell being baked along the
// face, r x r texels at the top left of the scene target (r =
// "vistra.VL_BakingScreenshotRes"); after that frame's world (and its
// lights) the render thread reduces the picture to one texel and writes it
// into the cell, unless the builder had already moved on to another cell.
#include <algorithm>
#include <mutex>

#include "Corvel/fs/fsUtil.h"
#include "Pelgin/game/gameLock.h"
#include "Pelgin/ge/geRealm.h"
#include "Pelgin/ge/geWorld.h"
#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/postproc/ppDevice.h"
#include "Vistra/render/reRenderDevice.h"
#include "Vistra/scene/scLights.h"
#include "Vistra/scene/scScenePasses.h"
#include "Vistra/scene/scVolumeLightHooks.h"
#include "Vistra/scene/scVolumeLightReduce.h"

namespace Vistra {

namespace Var = Pelgin::Var::vistra;

namespace {

bool ReadVolumeLightEffect(const std::string& path, std::string& text)
{
  return !Corvel::FS::ReadFileToString(path.c_str(), text);
}

bool ReadBakedFace(const std::string& path, std::vector<uint8_t>& bytes)
{
  std::string text;
  if (Corvel::FS::ReadFileToString(path.c_str(), text))
    return false;
  bytes.assign(text.begin(), text.end());
  return true;
}

// The light of a record's owner slot: its world matrix and its position
// in world units.
bool PlaceOfLight(int32_t nSlot, VolumeLightFrameHooks::LightPlace& at)
{
  Lights::LightRecord r;
  if (nSlot < 0 || !Lights::GetRecord(nSlot, r))
    return false;
  at.world = Lights::ComputeWorldMatrix(r);
  at.pos[0] = int32_t(r.m_pos.x * 100.0f);
  at.pos[1] = int32_t(r.m_pos.y * 100.0f);
  at.pos[2] = int32_t(r.m_pos.z * 100.0f);
  return true;
}

// The side of the bake view, no larger than the scene target.
int32_t BakeSide(int32_t nWidth, int32_t nHeight)
{
  return std::max(1, std::min({int32_t(Var::VL_BakingScreenshotRes), nWidth, nHeight}));
}

} // namespace

struct SceneVolumeLights
{
  SceneVolumeLights(RenderDevice& device, vd3d::IDirect3DDevice9& d3d)
    : shaders(d3d, ReadVolumeLightEffect), reduction(device, shaders)
  {
  }
  ~SceneVolumeLights() { reduction.Release(); }

  EffectShaders shaders;
  VolumeLightReduction reduction;
  std::string folder; // where the baked files of the current map lie
};

void SceneVolumeLightsDeleter::operator()(SceneVolumeLights* p) const { delete p; }

void ScenePasses::VolumeLightsFrameStart()
{
  vd3d::IDirect3DDevice9* pD3D = RenderDevice::GetDevice();
  RenderDevice* pDevice = m_Engine.GetDevice();
  if (!pD3D || !pDevice)
    return;
  if (!m_pVolumeLights)
    m_pVolumeLights.reset(new SceneVolumeLights(*pDevice, *pD3D));
  // The baked files lie in the realm's folder, as the terrain's do. The
  // name is read only when the game lock is free (the render thread never
  // waits for a tick); otherwise last frame's stands.
  SceneVolumeLights& v = *m_pVolumeLights;
  {
    std::unique_lock<std::recursive_mutex> game(Pelgin::g_GameLock, std::try_to_lock);
    if (game.owns_lock()) {
      const Pelgin::Realm* pRealm = Pelgin::GetRealm();
      v.folder = VolumeLightMapFolder(pRealm ? pRealm->GetName() : std::string());
    }
  }
  // Without a map folder there is nothing to read (the name would start at the root).
  const VolumeLightFaces::FileReader none = [](const std::string&, std::vector<uint8_t>&) { return false; };
  GetVolumeLightHooks().RenderStart(*pD3D, v.folder, PlaceOfLight, v.folder.empty() ? none : ReadBakedFace);
}

vd3d::IDirect3DBaseTexture9* ScenePasses::VolumeLightNeutral() const
{
  return m_pVolumeLights ? m_pVolumeLights->reduction.Neutral() : nullptr;
}

bool ScenePasses::PlaceVolumeLightBake(SceneFrame& frame, FrameBuildInputs& in)
{
  std::fill(frame.volumeBakeCell, frame.volumeBakeCell + 5, 0);
  frame.volumeBakeCell[0] = -1;
  Camera& fixed = FixedCamera();
  VolumeLightFrameHooks::BakeCell cell;
  Camera bake = fixed;
  if (!GetVolumeLightHooks().PlaceBakeCamera(bake, float(int32_t(Var::VL_BakingFarZ)), &cell))
    return false;
  // The fixed camera stands in for the layout's; the caller puts it back.
  fixed = bake;
  in.pViews = nullptr;
  in.nMainWidth = in.nMainHeight = BakeSide(in.nMainWidth, in.nMainHeight);
  const int32_t c[5] = {cell.nRecord, cell.x, cell.y, cell.z, cell.nFace};
  std::copy(c, c + 5, frame.volumeBakeCell);
  return true;
}

void ScenePasses::VolumeLightBakeStep(SceneFrame& frame)
{
  RenderDevice* pDevice = m_Engine.GetDevice();
  if (!pDevice || !m_pVolumeLights || frame.volumeBakeCell[0] < 0)
    return;
  const int32_t nScene = pDevice->GetBoundColorTarget();
  int32_t nWidth = 0, nHeight = 0;
  pDevice->GetBackBufferSize(nWidth, nHeight);
  VolumeLightFrameHooks::BakeCell built;
  built.nRecord = frame.volumeBakeCell[0];
  built.x = frame.volumeBakeCell[1];
  built.y = frame.volumeBakeCell[2];
  built.z = frame.volumeBakeCell[3];
  built.nFace = frame.volumeBakeCell[4];
  // No checker grid over a bake's picture: "vistra.VL_DbgGrid" (on by
  // default) would turn every baked cell into the grid's mean.
  GetVolumeLightHooks().AfterFrame(m_pVolumeLights->reduction, nScene, BakeSide(nWidth, nHeight), false, built);
  // The chain bound its own targets: the scene's come back for what follows.
  pDevice->BindRenderTarget(nScene, 0x1);
  BindSceneDepth(*pDevice, ForwardDepth());
  pDevice->SetRenderTargetViewport(nScene);
}

} // namespace Vistra
