// Obstacle triangles for walkers: the parts of objects' collision surfaces
// that lie in a height band above the terrain, flattened to 2D. Large
// triangles are split so that the band follows the ground's relief.
//
// Rules: a collector lives on its user's stack for one map query on the
// script thread; its list belongs to the caller.
#pragma once

#include <cstdint>
#include <vector>

#include "Corvel/core/crPoint.h"
#include "Pelgin/ge/geMapArea.h"
#include "Pelgin/ge/geObjectFlags.h"

namespace Pelgin {

class GameObject;
class Terrain;

// Three 2D corners in tenths of a unit, in the order given, and their object.
struct ObstacleTriangle
{
  float fCorners[6] = {};
  GameObject* pObject = nullptr;
};

class EnumCollectObstacles : public IMapEnum
{
public:
  // The band every visited triangle is clipped to, relative to the ground.
  static constexpr float kBandLow = -5.0f;
  static constexpr float kBandHigh = 200.0f;
  // Triangles with a longer edge are split, at most kMaxDepth times.
  static constexpr int32_t kSplitEdge = 150;
  static constexpr int32_t kMaxDepth = 6;

  EnumCollectObstacles(const Terrain& terrain, std::vector<ObstacleTriangle>& out) : m_Terrain(terrain), m_Out(out) {}

  // Every collision triangle of the object, clipped to the band.
  int32_t Visit(GameObject* pObject) override;
  uint32_t GetRequiredFlags() override { return efSurfaces | efCollision; }

  // The part of the triangle within lo..hi above the terrain, emitted as
  // triangles of the object.
  void ClipTriangle(GameObject* pObject, const Corvel::Point (&tri)[3], float lo, float hi, int32_t nDepth);
  void Emit(const Corvel::Point& a, const Corvel::Point& b, const Corvel::Point& c, GameObject* pObject);

private:
  float HeightAboveGround(const Corvel::Point& p) const;

  const Terrain& m_Terrain;
  std::vector<ObstacleTriangle>& m_Out;
};

} // namespace Pelgin
