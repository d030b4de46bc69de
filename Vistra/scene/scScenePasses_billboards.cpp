// Billboards in the world frame: the buffers are made for each new terrain
// once the billboard index has loaded (a missing index is looked for again
// at the next new terrain); each frame start rebuilds the billboard patches
// the map's changed box reaches, and the main view draws the quads under its
// visible terrain patches after the ground, in the colour pass.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>

#include "Corvel/core/crChannels.h"
#include "Corvel/core/crDebug.h"
#include "Pelgin/entity/entEntity.h"
#include "Pelgin/game/gameLock.h"
#include "Pelgin/ge/geGameObject.h"
#include "Pelgin/ge/geMap.h"
#include "Pelgin/ge/geObjectFlags.h"
#include "Pelgin/ge/geRealm.h"
#include "Pelgin/ge/geWorld.h"
#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/landscape/trTerrainScene.h"
#include "Vistra/render/reBuffers.h"
#include "Vistra/render/reRenderDevice.h"
#include "Vistra/scene/scBillboardDraw.h"
#include "Vistra/scene/scBillboardIndex.h"
#include "Vistra/scene/scScenePasses.h"
#include "Vistra/scene/scShadowMap.h"
#include "Vistra/shader/reShader.h"
#include "Vistra/shader/reShaderCache.h"
#include "Vistra/shader/reShaderKey.h"
#include "Vistra/texture/txTextureManager.h"

namespace Vistra {

namespace Var = Pelgin::Var::vistra;

struct SceneBillboards
{
  BillboardBuffers buffers;
  Corvel::RCPtr<Shader> shader;
  Corvel::RCPtr<Shader> esmShader; // the shadow pass writing exponential depth
  int32_t hDiffuse = -1, hNormals = -1;
  const TerrainScene* pMadeFor = nullptr; // the terrain the buffers were made for
  bool bTried = false;                    // the index was looked for with this terrain
};

void SceneBillboardsDeleter::operator()(SceneBillboards* p) const { delete p; }

namespace {

BillboardLayout CurrentBillboardLayout()
{
  return {int32_t(Var::BillboardAtlasWidth), int32_t(Var::BillboardAtlasHeight), int32_t(Var::BillboardSpriteWidth),
          int32_t(Var::BillboardSpriteHeight)};
}

// What a patch needs of one map object, read once, game lock held.
bool BillboardSourceOf(const Pelgin::GameObject& o, BillboardSource& s)
{
  Pelgin::Entity* pEntity = o.GetEntity();
  if (!pEntity)
    return false;
  s.m_enumFlags = o.GetEnumFlags();
  s.m_billboardValue = pEntity->m_nBillboardIndex;
  s.m_pEntityName = pEntity->GetName().c_str();
  s.m_fadeWord = o.m_fadeDistances;
  const int32_t t = o.GetTime();
  const Corvel::Point p = o.GetVisualTransform(t, false);
  s.m_pos[0] = p.x;
  s.m_pos[1] = p.y;
  s.m_pos[2] = p.z;
  int32_t nSlot = 0, nState = 0;
  if (DecodeBillboardValue(s.m_billboardValue, &nSlot, &nState)) {
    Corvel::Point lo, hi;
    pEntity->GetStateBBox(nState, lo, hi);
    const int32_t c[3] = {(lo.x + hi.x) / 2, (lo.y + hi.y) / 2, (lo.z + hi.z) / 2};
    const int32_t e = std::max({hi.x - lo.x, hi.y - lo.y, hi.z - lo.z});
    s.m_halfExtent = e / 2;
    // The centre turned by the object's angle (arc-minutes).
    const float a = float(o.GetVisualAngle(t)) * 0.0002908882f, ca = std::cos(a), sa = std::sin(a);
    s.m_centre[0] = float(c[0]) * ca - float(c[1]) * sa;
    s.m_centre[1] = float(c[0]) * sa + float(c[1]) * ca;
    s.m_centre[2] = float(c[2]);
  }
  s.m_scale = o.GetScale();
  s.m_colour = o.GetColorModifier(t) & 0xFFFFFF;
  return true;
}

} // namespace

void ScenePasses::UpdateBillboards()
{
  vd3d::IDirect3DDevice9* pDevice = VertexBuffer::GetDevice();
  if (!pDevice || Var::RenderBillboards == 0)
    return;
  std::unique_lock<std::recursive_mutex> game(Pelgin::g_GameLock, std::try_to_lock);
  if (!game.owns_lock())
    return; // the changed box waits in the map for the next frame start
  Pelgin::Realm* pRealm = Pelgin::GetRealm();
  Pelgin::IMap* pMap = pRealm ? pRealm->GetMap() : nullptr;
  std::lock_guard<std::mutex> lock(m_TerrainLock);
  const TerrainScene* pTerrain = m_pTerrainScene.get();
  if (!pMap || !pTerrain) {
    m_pBillboards.reset();
    return;
  }
  if (!m_pBillboards)
    m_pBillboards.reset(new SceneBillboards);
  SceneBillboards& b = *m_pBillboards;
  if (b.pMadeFor != pTerrain) {
    b.buffers.Release();
    const TerrainRenderer& r = m_pTerrainScene->GetRenderer();
    const BillboardGrid grid = MakeBillboardGrid(m_MapSize.x, r.GetPatchColumns(), r.GetPatchRows(),
                                                 std::max(int32_t(Var::TerrainPatchesPerBbPatch), 1));
    // A new terrain may come a frame or more before the frame builder has
    // framed its map (its size is still 0): no grid yet, so look again at
    // the next frame start rather than leave the map without billboards.
    if (grid.nColumns <= 0 || grid.nRows <= 0)
      return;
    b.pMadeFor = pTerrain;
    if (!LoadBillboardIndex())
      return;
    if (!b.buffers.Create(*pDevice, grid))
      return;
    auto& textures = static_cast<TextureManager&>(m_Engine.GetTextures());
    if (b.hDiffuse < 0)
      b.hDiffuse = textures.GetTextureHandle(Var::BillboardTexturePath.Get()->c_str());
    if (b.hNormals < 0)
      b.hNormals = textures.GetTextureHandle(Var::BillboardNormalsPath.Get()->c_str());
    CR_PRINT(Corvel::g_chVistra, "Billboards: %d x %d patches of %d units\n", grid.nColumns, grid.nRows,
             grid.nPatchSize);
    // New buffers hold nothing: every patch is built once.
    Corvel::Box dropped;
    pMap->TakeBillboardChange(dropped);
    const int32_t lo[2] = {0, 0}, hi[2] = {grid.nColumns * grid.nPatchSize, grid.nRows * grid.nPatchSize};
    RebuildBillboards(*pMap, lo, hi);
    return;
  }
  Corvel::Box changed;
  if (!b.buffers.HasBuffers() || !pMap->TakeBillboardChange(changed))
    return;
  const int32_t lo[2] = {changed.min.x, changed.min.y}, hi[2] = {changed.max.x, changed.max.y};
  RebuildBillboards(*pMap, lo, hi);
}

// Game lock held.
void ScenePasses::RebuildBillboards(Pelgin::IMap& map, const int32_t lo[2], const int32_t hi[2])
{
  const auto objects = [&map](int32_t x0, int32_t y0, int32_t x1, int32_t y1, std::vector<BillboardSource>& out) {
    Pelgin::ObjectVector found;
    map.GetObjects(Corvel::Box(Corvel::Point(x0, y0, Corvel::InvalidZ), Corvel::Point(x1, y1, Corvel::InvalidZ)), found,
                   Pelgin::efVisible | Pelgin::efHasBillboard, 0);
    for (Pelgin::GameObject* p : found) {
      const Corvel::Point at = p->m_pos;
      BillboardSource s;
      // The map's box query reaches past the patch; each object belongs to one patch.
      if (at.x >= x0 && at.x < x1 && at.y >= y0 && at.y < y1 && BillboardSourceOf(*p, s))
        out.push_back(std::move(s));
    }
  };
  const auto skipped = [](const std::string& line) { CR_PRINT(Corvel::g_chVistra, "%s", line.c_str()); };
  m_pBillboards->buffers.UpdatePatches(lo, hi, objects, CurrentBillboardLayout(), skipped);
}

// The pitch effect; with bEsm its variant whose shadow pass writes exp(E x depth).
Shader* ScenePasses::BillboardShader(bool bEsm)
{
  SceneBillboards& b = *m_pBillboards;
  Corvel::RCPtr<Shader>& shader = bEsm ? b.esmShader : b.shader;
  if (!shader) {
    IShaderCache* pCache = GetShaderCache();
    if (!pCache)
      return nullptr;
    char defines[128];
    std::snprintf(defines, sizeof defines, "|BILLBOARDS_ATLAS_WIDTH %d|BILLBOARDS_SPRITE_WIDTH %d%s",
                  int32_t(Var::BillboardAtlasWidth), int32_t(Var::BillboardSpriteWidth), bEsm ? "|ESM" : "");
    ShaderKey key;
    ParseShaderDefines(defines, key);
    pCache->GetShader(shader, Corvel::StrID("shaders/vistra/DL_bbobjectPitch.fx"), key, true);
  }
  return shader.Get();
}

bool ScenePasses::BillboardDrawInputsFor(BillboardDrawInputs& in)
{
  if (!m_pBillboards || !m_pBillboards->buffers.HasBuffers() || Var::RenderBillboards == 0)
    return false;
  SceneBillboards& b = *m_pBillboards;
  auto& textures = static_cast<TextureManager&>(m_Engine.GetTextures());
  in.pDiffuse = b.hDiffuse >= 0 ? textures.GetDeviceTexture(b.hDiffuse) : nullptr;
  in.pNormals = b.hNormals >= 0 ? textures.GetDeviceTexture(b.hNormals) : nullptr;
  in.bSingleTriangle = Var::RenderSingleTriangle != 0;
  return in.pDiffuse != nullptr;
}

void ScenePasses::DrawBillboards(SceneFrame& frame, bool bReflection)
{
  BillboardDrawInputs in;
  if (!BillboardDrawInputsFor(in))
    return;
  Shader* pShader = BillboardShader(false);
  if (!pShader)
    return;
  // The world's colour pass stands for the deferred view here: colour only.
  in.bDeferred = true;
  RenderBillboardObjects(m_pBillboards->buffers, *pShader, PatchesOf(frame, bReflection), in);
}

bool ScenePasses::HasShadowBillboards(const std::vector<TerrainPatchEntry>& patches) const
{
  return m_pBillboards && Var::RenderBillboards != 0 && m_pBillboards->buffers.AnyQuadsUnder(patches);
}

int32_t ScenePasses::DrawShadowBillboards(const std::vector<TerrainPatchEntry>& patches)
{
  BillboardDrawInputs in;
  if (!BillboardDrawInputsFor(in))
    return 0;
  const bool bEsm = Var::Esm != 0;
  Shader* pShader = BillboardShader(bEsm);
  if (!pShader)
    return 0;
  if (bEsm)
    pShader->SetFloatByName("EsmFactor", ShadowMap::EsmExponent());
  in.bShadow = true;
  return RenderBillboardObjects(m_pBillboards->buffers, *pShader, patches, in);
}

} // namespace Vistra
