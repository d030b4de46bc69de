// Open water past the map: a ring of eight flat sheets (four along the
// sides, four in the corners) whose levels come from the water found along
// the map's borders; each is drawn twice, as surface and as sea bed.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "Corvel/core/crRefCounted.h"
#include "Vistra/device/vdDevice.h"

namespace Pelgin {
class Terrain;
}

namespace Vistra {

constexpr int32_t kHorizonRegions = 8;
constexpr int32_t kHorizonNoSeabed = 9000000;
constexpr int32_t kHorizonStripVertices = 240;

// The direction (dx, dy) of each region, -1 before the map, 1 beyond it.
constexpr int8_t kHorizonDir[kHorizonRegions][2] = {{-1, -1}, {-1, 0}, {-1, 1}, {0, -1},
                                                    {0, 1},   {1, -1}, {1, 0},  {1, 1}};

struct HorizonWaterLevels
{
  std::array<int32_t, kHorizonRegions> water{};  // 1/100 m, 0 = none
  std::array<int32_t, kHorizonRegions> seabed{}; // 1/100 m, kHorizonNoSeabed = none
  int32_t nHighest = 0;
};

// Each edge takes the water of its last sample under water, and the lowest
// ground among its wet samples as sea bed; corners take the wetter of
// their two edges.
HorizonWaterLevels ComputeHorizonWaterLevels(const Pelgin::Terrain& terrain);

// The shared strip over the unit square: ten column strips joined by
// repeated vertices, (x, y) pairs.
void BuildHorizonWaterStrip(float (&out)[kHorizonStripVertices][2]);

// (sx, sy, ox, oy) of a region's sheet in metres for a map of fMapW × fMapH
// metres and a reach of fRange metres.
std::array<float, 4> HorizonWorldOffset(int32_t nRegion, float fMapW, float fMapH, float fRange);

// The water effect's variant for the sheets; the sea bed appends "|SEABED".
std::string HorizonWaterDefines(bool bReflection, bool bFresnel, bool bSpecular, bool bGamma565InPs);

class Shader;

// The sheets' levels, computed again after any change of patch water, and
// their two water variants (surface and sea bed), built again when the
// reflection, Fresnel or specular setting changes. Render thread; the
// levels are refreshed where the terrain may be read.
class HorizonWater
{
public:
  ~HorizonWater();
  void Invalidate() { m_bValid = false; }
  bool IsValid() const { return m_bValid; }
  void Refresh(const Pelgin::Terrain& terrain);
  const HorizonWaterLevels& GetLevels() const { return m_Levels; }
  // The surface (false) or the sea-bed (true) variant for these settings; null without a shader cache.
  Shader* GetShader(bool bSeabed, bool bReflection, bool bFresnel, bool bSpecular, bool bGamma565InPs);
  vd3d::IDirect3DVertexDeclaration9* GetDeclaration();
  const float (&GetStrip())[kHorizonStripVertices][2];
  void Release();

private:
  HorizonWaterLevels m_Levels;
  bool m_bValid = false;
  Corvel::RCPtr<Shader> m_Shaders[2];
  int32_t m_nBuiltSettings = -1; // reflection, Fresnel, specular and gamma bits of the pair
  vd3d::IDirect3DVertexDeclaration9* m_pDecl = nullptr;
  bool m_bStrip = false;
  float m_Strip[kHorizonStripVertices][2] = {};
};

} // namespace Vistra
