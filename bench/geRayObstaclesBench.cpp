// What a ray hits first among 10,000 houses: IntersectRayWithObstacles as
// scripts call it (the ground, then the map's objects near the ray) against
// the ground and then every house's collision surfaces. Ratios of medians
// are printed at the end.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "lua.hpp"
#include "Corvel/core/crGeometry.h"
#include "Corvel/mem/memFixedSize.h"
#include "Pelgin/app/appGameSession.h"
#include "Pelgin/app/appGeometryLua.h"
#include "Pelgin/entity/entClasses.h"
#include "Pelgin/entity/entEntity.h"
#include "Pelgin/entity/entRegistry.h"
#include "Pelgin/ge/geGameObject.h"
#include "Pelgin/ge/geHandleManager.h"
#include "Pelgin/ge/geMap.h"
#include "Pelgin/ge/geObjectFlags.h"
#include "Pelgin/ge/geObjectLife.h"
#include "Pelgin/ge/geObjectLua.h"
#include "Pelgin/ge/geRealm.h"
#include "Pelgin/ge/geScriptEnums.h"
#include "Pelgin/luaBase/luaPush.h"
#include "Pelgin/luaBase/luaState.h"
#include "Pelgin/luaLib/luaPoint.h"
#include "Pelgin/surfaces/srfObjectSurfaces.h"
#include "Pelgin/terrain/terTerrain.h"
#include "benchDisk.h"
#include "benchWorld.h"
#include "benchRatio.h"

namespace {

using Corvel::Point;
using Corvel::Vec3F;

constexpr int32_t kHouses = 10000;
constexpr int32_t kRays = 1000;
constexpr int32_t kSpacing = 380; // houses on a 100 x 100 grid

std::unique_ptr<Pelgin::Realm> s_pRealm;
Pelgin::Entity s_House;
std::vector<Pelgin::GameObject*> s_Houses;
std::vector<std::pair<Point, Point>> s_Rays;

Vec3F ToFloat(const Point& p)
{
  return Vec3F{float(p.x), float(p.y), float(p.z)};
}

// A closed box 300 x 300 x 600, faces as two triangles each.
void MakeHouse()
{
  const Point p[8] = {{-150, -150, 0}, {150, -150, 0}, {150, 150, 0}, {-150, 150, 0},
                      {-150, -150, 600}, {150, -150, 600}, {150, 150, 600}, {-150, 150, 600}};
  const int quads[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4}, {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}};
  s_House.m_States.emplace_back();
  auto pSurfaces = std::make_unique<Pelgin::Entity::State::Surfaces>();
  for (const auto& q : quads) {
    const int halves[2][3] = {{q[0], q[1], q[2]}, {q[0], q[2], q[3]}};
    for (const auto& t : halves) {
      Pelgin::Entity::Surface s;
      s.m_Corners[0] = p[t[0]], s.m_Corners[1] = p[t[1]], s.m_Corners[2] = p[t[2]];
      pSurfaces->m_Lists[Pelgin::stCollision].push_back(s);
    }
  }
  pSurfaces->m_Box = Corvel::Box(Point(-150, -150, 0), Point(151, 151, 601));
  pSurfaces->UpdateTypeMask();
  pSurfaces->UpdateExtent();
  s_House.m_States[0].m_pSurfaces = std::move(pSurfaces);
  s_House.m_uSurfaceTypes = 1u << Pelgin::stCollision;
}

// The scripts' side of the houses: what the query pushes for a hit object
// is its table, made once by its class's "new" and found again after.
constexpr char kHouseScripts[] = R"(
objlist = {}
__cobjectToCObject = {}
g_Classes = {House = {}}
function g_Classes.House.new(class, luaobj, instance)
  local o = luaobj or {}
  o[true] = instance
  __cobjectToCObject[instance] = o
  return setmetatable(o, {__index = class})
end
)";

// A call that failed: nothing but nil, or a hit whose object came back nil
// (its script table could not be made).
bool CallFailed(lua_State* L)
{
  int nResults = lua_gettop(L);
  if (nResults < 2)
    return !lua_toboolean(L, 1) && lua_isnil(L, 1);
  return lua_toboolean(L, 1) && lua_isnil(L, 2);
}

void BM_IntersectRayWithObstacles(benchmark::State& state)
{
  lua_State* L = Pelgin::g_pLuaState;
  bool bFailed = false;
  for (auto _ : state) {
    for (const auto& [a, b] : s_Rays) {
      lua_pushcfunction(L, &Pelgin::l_IntersectRayWithObstacles);
      *Pelgin::LuaPushPoint(L) = a;
      *Pelgin::LuaPushPoint(L) = b;
      lua_pushinteger(L, 0);
      lua_call(L, 3, LUA_MULTRET);
      bFailed |= CallFailed(L);
      lua_settop(L, 0);
    }
  }
  if (bFailed)
    state.SkipWithError("IntersectRayWithObstacles reported an error");
  state.SetItemsProcessed(state.iterations() * kRays);
}

// The ground, then every triangle of every house, the segment shortened at each hit.
void BM_EveryHouse(benchmark::State& state)
{
  const Pelgin::Terrain& terrain = *s_pRealm->GetTerrain();
  Pelgin::IObjectSurfaceSource* pSource = Pelgin::GetObjectSurfaceSource();
  std::vector<Point> triangles;
  for (auto _ : state) {
    int32_t nHits = 0;
    for (const auto& [a, b] : s_Rays) {
      Vec3F start = ToFloat(a), end = ToFloat(b), hit;
      if (terrain.IntersectSegment(start, end, hit))
        end = hit;
      for (Pelgin::GameObject* pHouse : s_Houses) {
        triangles.clear();
        pSource->GetWorldSurfaces(pHouse, Pelgin::stCollision, triangles);
        for (size_t i = 0; i + 2 < triangles.size(); i += 3)
          if (Corvel::IntersectSegmentTriangle(start, end, ToFloat(triangles[i]), ToFloat(triangles[i + 1]),
                                               ToFloat(triangles[i + 2]), hit)) {
            end = hit;
            ++nHits;
          }
      }
    }
    benchmark::DoNotOptimize(nHits);
  }
  state.SetItemsProcessed(state.iterations() * kRays);
}

BENCHMARK(BM_IntersectRayWithObstacles)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EveryHouse)->Unit(benchmark::kMillisecond);

bool SetUpWorld(const std::filesystem::path& dir)
{
  Bench::PrepareObjects(kHouses, {});
  MakeHouse();
  auto pRecord = std::make_unique<Pelgin::ClassRecord>();
  pRecord->m_Name = Corvel::StrID("House");
  pRecord->m_uEnumFlags = Pelgin::efVisible | Pelgin::efSurfaces | Pelgin::efBuilding | 1;
  pRecord->m_pEntity = &s_House;
  Pelgin::AddClassRecord(std::move(pRecord));
  lua_State* L = Pelgin::LuaCreateState();
  Pelgin::g_pLuaState = L;
  Pelgin::RegisterPointType(L);
  if (luaL_dostring(L, kHouseScripts) != 0)
    return false;
  Pelgin::InstallObjectLinks();
  Pelgin::InstallSurfaceLinks();
  Pelgin::SetGameSession(new Pelgin::GameSession());
  s_pRealm = Bench::OpenFlatRealm(dir);
  if (!s_pRealm)
    return false;
  const Pelgin::Terrain& terrain = *s_pRealm->GetTerrain();
  if (!Bench::PlaceObjectGrid(terrain, "House", kHouses, 100, kSpacing, 200, s_Houses))
    return false;
  // Past frame 0 the surfaces cache keeps what it builds. Every house's
  // lists go in now, in one pass in the houses' order: left to whichever
  // side ran first, the entries lay in memory in an order of that run's
  // own, and the walk over all of them changed speed from run to run.
  Pelgin::SurfacesCache::Trim();
  std::vector<Point> triangles;
  for (Pelgin::GameObject* pHouse : s_Houses) {
    triangles.clear();
    Pelgin::GetObjectSurfaceSource()->GetWorldSurfaces(pHouse, Pelgin::stCollision, triangles);
  }
  std::mt19937 rng(32);
  for (int32_t i = 0; i < kRays; ++i) {
    auto [a, b] = Bench::RandomSegmentAboveGround(terrain, rng, 500, 37500, 2500, 100, 500);
    s_Rays.emplace_back(a, b);
  }
  return true;
}

} // namespace

int main(int argc, char** argv)
{
  int nResult = Bench::RunInWorld(argc, argv, "rays", s_pRealm, SetUpWorld,
      {{"IntersectRayWithObstacles x 1000 among 10,000 houses / every house's surfaces",
        "BM_IntersectRayWithObstacles", "BM_EveryHouse", "<= 0.01"}});
  Pelgin::SurfacesCache::Reset();
  Pelgin::LuaCloseState();
  return nResult;
}
