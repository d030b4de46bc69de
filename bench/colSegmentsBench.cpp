// Object collision: CollideSegments (100 segments among 1000 houses, the
// map's query over their common box) against testing every house's
// surfaces, and the cost of one spheroid-against-box test with the share of
// calls that get past the integer rejections to the triangle stage.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <vector>

#include "Corvel/core/crGeometry.h"
#include "Pelgin/app/appGameSession.h"
#include "Pelgin/collide/colMapVisitors.h"
#include "Pelgin/collide/colObjectCollide.h"
#include "Pelgin/entity/entClasses.h"
#include "Pelgin/entity/entEntity.h"
#include "Pelgin/ge/geGameObject.h"
#include "Pelgin/ge/geObjectFlags.h"
#include "Pelgin/ge/geObjectLife.h"
#include "Pelgin/ge/geRealm.h"
#include "Pelgin/surfaces/srfObjectSurfaces.h"
#include "Pelgin/terrain/terTerrain.h"
#include "benchDisk.h"
#include "benchRatio.h"
#include "benchWorld.h"

namespace {

using Corvel::Point;
using Corvel::Vec3F;

// Compares the map's segment query with a brute-force loop over the same input, and times a single
// spheroid test on its own. SetUpWorld builds one house entity, places a grid of objects that
// share it, and fills s_Points and s_Centres from a seeded generator. The benchmarks only read
// these lists, so their order does not change the input. main resets the surface cache after
// RunInWorld has dropped the realm.
constexpr int32_t kHouses = 1000;
constexpr int32_t kSegments = 100;
// Houses are 300 wide, so 800 stays free between neighbours. 1000 houses fill 31 rows of 32 and
// put 8 in the last row.
constexpr int32_t kSpacing = 1100; // houses on a 32-wide grid

std::unique_ptr<Pelgin::Realm> s_pRealm;
Pelgin::Entity s_House;
std::vector<Pelgin::GameObject*> s_Houses;
// Segments lie here as pairs, start then end, so 100 segments make 200 points.
std::vector<Point> s_Points;
std::vector<Point> s_Centres;

Vec3F ToFloat(const Point& p) { return Vec3F{float(p.x), float(p.y), float(p.z)}; }

// A closed box 300 x 300 x 600, faces as two triangles each.
void MakeHouse()
{
  // Corners 0 to 3 go round the base and corner i + 4 is 600 above corner i.
  const Point p[8] = {{-150, -150, 0}, {150, -150, 0}, {150, 150, 0}, {-150, 150, 0},
                      {-150, -150, 600}, {150, -150, 600}, {150, 150, 600}, {-150, 150, 600}};
  // Each face lists its corners so that the right-hand rule gives a normal pointing out of the
  // box; keep that order when changing a face.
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
  // The maximum is one more than the largest corner coordinate, so the faces at 150 and 600 lie
  // strictly inside the box.
  pSurfaces->m_Box = Corvel::Box(Point(-150, -150, 0), Point(151, 151, 601));
  pSurfaces->UpdateTypeMask();
  pSurfaces->UpdateExtent();
  Pelgin::Entity::State& state = s_House.m_States[0];
  state.m_pSurfaces = std::move(pSurfaces);
  state.m_BoxMin = Point(-150, -150, 0);
  state.m_BoxMax = Point(151, 151, 601);
  state.m_BSphereCentre = Point(0, 0, 300);
  // The farthest corner is sqrt(150² + 150² + 300²), about 367, from the centre at mid-height, so
  // 400 encloses the whole house.
  state.m_nBSphereRadius = 400;
  s_House.m_uSurfaceTypes = 1u << Pelgin::stCollision;
}

void BM_CollideSegments(benchmark::State& state)
{
  std::vector<Point> results;
  for (auto _ : state) {
    int32_t nCount = 0;
    Pelgin::CollideSegments(s_Points, Pelgin::csmNearest, nCount, results);
    benchmark::DoNotOptimize(nCount);
  }
  state.SetItemsProcessed(state.iterations() * kSegments);
}

// The ground, then every triangle of every house for every segment.
void BM_EveryHouse(benchmark::State& state)
{
  const Pelgin::Terrain& terrain = *s_pRealm->GetTerrain();
  Pelgin::SurfaceList surfaces;
  for (auto _ : state) {
    int32_t nHits = 0;
    for (size_t i = 0; i + 1 < s_Points.size(); i += 2) {
      Vec3F start = ToFloat(s_Points[i]), end = ToFloat(s_Points[i + 1]), hit;
      // A ground hit becomes the new end of the segment, so the houses are tested only against the
      // part above ground.
      if (terrain.IntersectRay(hit, start, Corvel::Vec3Sub(end, start), terrain.m_nMapWidth, terrain.m_nMapHeight))
        end = hit;
      for (Pelgin::GameObject* pHouse : s_Houses) {
        Pelgin::GetObjectSurfaces(pHouse, Pelgin::stCollision, surfaces);
        for (const Pelgin::Entity::Surface& s : surfaces)
          if (Corvel::IntersectSegmentTriangle(start, end, ToFloat(s.m_Corners[0]), ToFloat(s.m_Corners[1]),
                                               ToFloat(s.m_Corners[2]), hit)) {
            // Each hit shortens the segment, so later triangles count only if they are nearer, and
            // the end left over is the nearest hit whatever the order of the houses. nHits
            // therefore counts shortenings, not segments: three houses met from far to near add at
            // least 3. With 12 triangles a house, one segment costs 12,000 tests.
            end = hit;
            ++nHits;
          }
      }
    }
    benchmark::DoNotOptimize(nHits);
  }
  state.SetItemsProcessed(state.iterations() * kSegments);
}

// Spheroids around one house, from inside it to well beyond its sphere.
void BM_SpheroidTouchesObjectBox(benchmark::State& state)
{
  // This must be the house that SetUpWorld scattered s_Centres around.
  Pelgin::GameObject* pHouse = s_Houses[kHouses / 2];
  Pelgin::SpheroidBoxStats& stats = Pelgin::GetSpheroidBoxStats();
  // The counters are shared and add up over calls, so they are cleared to make the share cover
  // this run alone.
  stats = Pelgin::SpheroidBoxStats();
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(Pelgin::SpheroidTouchesObjectBox(pHouse, nullptr, s_Centres[i], 60, 90, nullptr));
    i = (i + 1) % s_Centres.size();
  }
  state.counters["triangle_share"] = double(stats.uExact) / double(stats.uCalls ? stats.uCalls : 1);
}

BENCHMARK(BM_CollideSegments)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EveryHouse)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SpheroidTouchesObjectBox)->Unit(benchmark::kNanosecond);

bool SetUpWorld(const std::filesystem::path& dir)
{
  Bench::PrepareObjects(kHouses, {});
  MakeHouse();
  // The class is registered by hand because PrepareObjects would give it only the visible flag and
  // no entity. It must be in place before PlaceObjectGrid creates objects by its name.
  auto pRecord = std::make_unique<Pelgin::ClassRecord>();
  pRecord->m_Name = Corvel::StrID("House");
  pRecord->m_uEnumFlags = Pelgin::efVisible | Pelgin::efSurfaces | Pelgin::efCollision | 1;
  pRecord->m_pEntity = &s_House;
  Pelgin::AddClassRecord(std::move(pRecord));
  Pelgin::InstallObjectLinks();
  Pelgin::InstallSurfaceLinks();
  Pelgin::SetGameSession(new Pelgin::GameSession());
  s_pRealm = Bench::OpenFlatRealm(dir);
  if (!s_pRealm)
    return false;
  const Pelgin::Terrain& terrain = *s_pRealm->GetTerrain();
  if (!Bench::PlaceObjectGrid(terrain, "House", kHouses, 32, kSpacing, 300, s_Houses))
    return false;
  Pelgin::SurfacesCache::Trim();
  std::mt19937 rng(46);
  for (int32_t i = 0; i < kSegments; ++i) {
    // Segments reach up to 1500 on each axis, more than one grid step of 1100, so one may pass
    // several houses. Ends are lifted 50 to 700, so some lie above the 600 high roofs.
    auto [a, b] = Bench::RandomSegmentAboveGround(terrain, rng, 500, 34000, 1500, 50, 700);
    s_Points.push_back(a);
    s_Points.push_back(b);
  }
  const Point house = s_Houses[kHouses / 2]->m_pos;
  // Offsets are taken from the foot of the house: heights from -200 to 900 go below its base and
  // above its roof at 600.
  std::uniform_int_distribution<int32_t> around(-700, 700), height(-200, 900);
  for (int32_t i = 0; i < 4096; ++i)
    s_Centres.push_back(Point(house.x + around(rng), house.y + around(rng), house.z + height(rng)));
  return true;
}

} // namespace

int main(int argc, char** argv)
{
  int nResult = Bench::RunInWorld(argc, argv, "collide", s_pRealm, SetUpWorld,
      {{"CollideSegments x 100 among 1000 houses / every house's surfaces",
        "BM_CollideSegments", "BM_EveryHouse", "<= 0.1"}});
  Pelgin::SurfacesCache::Reset();
  return nResult;
}
