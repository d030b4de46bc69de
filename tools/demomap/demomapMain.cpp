// demomap: writes the grid files of the demo map with the engine's own
// terrain savers: a hill, a lake at 500 with an island, sand along its
// shore, rock on the hill, a wall forced impassable and the lake's water
// pass layers (the water units' cells and the deep water a rebuild copies
// them from), all in the map's first 38400-unit square; beyond it two far
// hills rise from the plain so that the far terrain has some shape.
//   demomap <folder>   the map folder, for example demo/Maps/Demo
#include <cmath>
#include <cstdio>
#include <string>

#include "Corvel/fs/fsFacade.h"
#include "Corvel/fs/fsWinFS.h"
#include "Pelgin/terrain/terTerrain.h"

namespace {

using Corvel::Point;

constexpr int32_t kSamples = 257;        // 76800 units a side
constexpr uint16_t kGround = 700;
constexpr uint16_t kLakeLevel = 500;
const Point kHill(26000, 12000), kLake(12000, 24000);
constexpr double kHillRadius = 7000, kLakeRadius = 6000, kIslandRadius = 1500;
constexpr int32_t kShoreCells = 2; // deep water keeps this many pass cells off the shore
constexpr double kSandBand = 900;  // units of sand either side of the lake's rim
// Far hills, each wholly outside the first square: centre x, y, radius, rise.
const struct
{
  Point centre;
  double dRadius, dRise;
} kFarHills[] = {{Point(62000, 50000), 12000, 2600}, {Point(30000, 64000), 9000, 1500}};

double Dist(int32_t x, int32_t y, const Point& c) { return std::hypot(double(x - c.x), double(y - c.y)); }

uint16_t NearHeightAt(int32_t x, int32_t y)
{
  double dHill = Dist(x, y, kHill) / kHillRadius, dLake = Dist(x, y, kLake);
  if (dHill < 1.0)
    return uint16_t(kGround + 1800.0 * (1.0 - dHill) * (1.0 - dHill));
  if (dLake < kIslandRadius)
    return 800;
  if (dLake < kLakeRadius)
    return uint16_t(200.0 + 500.0 * (dLake / kLakeRadius) * (dLake / kLakeRadius));
  return kGround;
}

uint16_t HeightAt(int32_t x, int32_t y)
{
  double dRise = 0.0;
  for (const auto& hill : kFarHills) {
    double d = Dist(x, y, hill.centre) / hill.dRadius;
    if (d < 1.0)
      dRise += hill.dRise * (1.0 - d * d) * (1.0 - d * d);
  }
  return uint16_t(NearHeightAt(x, y) + dRise);
}

// Rock on the upper hill, sand along the lake's rim, grass elsewhere.
uint8_t TypeAt(int32_t x, int32_t y)
{
  if (HeightAt(x, y) > 1400 && Dist(x, y, kHill) < kHillRadius)
    return 1;
  return std::fabs(Dist(x, y, kLake) - kLakeRadius) < kSandBand ? 2 : 0;
}

void Shape(Pelgin::Terrain& t)
{
  for (int32_t j = 0; j < t.m_nHeightMapHeight; ++j)
    for (int32_t i = 0; i < t.m_nHeightMapWidth; ++i)
      t.m_pHeightMap[j * t.m_nHeightMapWidth + i] = t.m_pVisHeightMap[j * t.m_nHeightMapWidth + i] =
          HeightAt(300 * i, 300 * j);
  for (int32_t j = 0; j < t.m_nTypeMapHeight; ++j)
    for (int32_t i = 0; i < t.m_nTypeMapWidth; ++i)
      t.m_pTypeMap[j * t.m_nTypeMapWidth + i] = t.m_pVisTypeMap[j * t.m_nTypeMapWidth + i] =
          TypeAt(300 * i + 150, 300 * j + 150);
  // A wall two pass cells thick across the west of the map.
  for (uint32_t y = 256; y < 258; ++y)
    t.m_pForceImpassMap->SetRowSpan(true, 40, 200, y);
}

// Water cells from the filled lake, deep water eroded from its shore, and a
// rebuild of the whole map that copies deep water into the water layer, as a
// realm does after it loads the map.
void WaterPass(Pelgin::Terrain& t)
{
  t.CalcWaterPass();
  t.CalcDeepWaterPass(kShoreCells);
  t.UpdatePassability(t.GetMapBox());
}

int32_t WaterCells(const Pelgin::Terrain& t)
{
  int32_t n = 0;
  for (int32_t y = 0; y < t.m_nPassMapHeight; ++y)
    for (int32_t x = 0; x < t.m_nPassMapWidth; ++x)
      n += t.IsPassableCell(x, y, 2) ? 1 : 0;
  return n;
}

int Fail(const char* pWhat)
{
  const char* pText = Corvel::GetThreadErrorText();
  std::fprintf(stderr, "demomap: %s: %s\n", pWhat, pText ? pText : "failed");
  return 1;
}

} // namespace

int main(int argc, char** argv)
{
  if (argc != 2) {
    std::fprintf(stderr, "usage: demomap <folder>\n");
    return 2;
  }
  Corvel::RCPtr<Corvel::IFileSystem> disk;
  Corvel::CreateWinFS(disk);
  Corvel::FS::Init(disk);
  Pelgin::Terrain t;
  if (!t.Init(kSamples, kSamples))
    return Fail("terrain");
  Shape(t);
  Corvel::Box filled;
  // Seeded beside the island, which stands above the level.
  int32_t nWater = t.FillWater(Point(kLake.x + 3600, kLake.y), filled, t.m_nWaterMapWidth * t.m_nWaterMapHeight,
                               kLakeLevel);
  WaterPass(t);
  std::string folder = std::string(argv[1]) + "/";
  auto path = [&folder](const char* pName) { return folder + pName; };
  if (t.SaveHeightGrid(path("height.grid").c_str(), false, nullptr) ||
      t.SaveHeightGrid(path("height_visible.grid").c_str(), true, nullptr) ||
      t.SaveWaterGrid(path("water_height.grid").c_str(), nullptr) || t.SaveTypeGrid(path("type.grid").c_str()) ||
      t.SaveForceImpassGrid(path("impassable.grid").c_str()) ||
      Pelgin::Terrain::SaveBitGridFile(path("passable_water.grid").c_str(), t.m_pWaterPassMap) ||
      t.SaveDeepWaterGrid(path("deep_water.grid").c_str()))
    return Fail(folder.c_str());
  std::printf("demomap: %s: %d x %d samples, hill %d, lake at %d over %d water samples, %d water pass cells\n",
              argv[1], kSamples, kSamples, int(HeightAt(kHill.x, kHill.y)), int(kLakeLevel), nWater,
              WaterCells(t));
  Corvel::FS::Done();
  return 0;
}
