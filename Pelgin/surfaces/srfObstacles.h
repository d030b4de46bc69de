// Obstacle triangles for walkers: the parts of objects' collision surfaces
// that lie in a height band above the terrain, flattened to 2D. Large
// triangles are split so that the band follows the ground's relief.
//
// Rules: a collector is a stack object serving one map query of the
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

  // For an object with an entity whose surfaces meet the area (when one is
  // set): every collision triangle clipped to the band, then the bridge
  // triangles that stand in the walker's way.
  int32_t Visit(GameObject* pObject) override;
  // A triangle of a further kind is an obstacle unless the ground under the
  // walker lies in front of its plane, or the walker stands within
  // const.BridgeHeightTreshold of the plane.
  void AddBridgeTriangle(GameObject* pObject, const Corvel::Point (&tri)[3]);
  uint32_t GetRequiredFlags() override { return efSurfaces | efCollision; }

  // The part of the triangle within lo..hi above the terrain, emitted as
  // triangles of the object.
  void ClipTriangle(GameObject* pObject, const Corvel::Point (&tri)[3], float lo, float hi, int32_t nDepth);
  void Emit(const Corvel::Point& a, const Corvel::Point& b, const Corvel::Point& c, GameObject* pObject);

  // Optional: the area the object's surfaces box must meet (not owned).
  const IMapArea* m_pArea = nullptr;
  // The walker's position and the further (bridge) surface kinds.
  Corvel::Point m_Query{0, 0, Corvel::InvalidZ};
  std::vector<int32_t> m_BridgeKinds;

private:
  float HeightAboveGround(const Corvel::Point& p) const;

  const Terrain& m_Terrain;
  std::vector<ObstacleTriangle>& m_Out;
};

} // namespace Pelgin
