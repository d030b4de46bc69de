// The map visitors of the collision functions: the nearest collision
// surface to a point, segments against collision and walk surfaces, a
// spheroid's contacts with its push-out normal, and the obstacles of a
// walking unit. Each lives on its caller's stack for one map query.
//
// Rules: the segment visitor also serves the camera on the frame-building
// thread; it takes a per-thread scratch list. The others run on the script
// thread under the game lock (the obstacle visitor may call a script).
#pragma once

#include <cstdint>
#include <vector>

#include "Corvel/core/crPoint.h"
#include "Corvel/core/crStrID.h"
#include "Corvel/core/crVector.h"
#include "Pelgin/ge/geMapArea.h"
#include "Pelgin/ge/geObjectFlags.h"
#include "Pelgin/entity/entEntity.h"
#include "Pelgin/surfaces/srfObstacles.h"

struct lua_State;

namespace Pelgin {

struct ObstacleCircle;

// Unset result slots and query centres that collide with nothing.
constexpr Corvel::Point kNoHit{INT32_MIN, INT32_MIN, INT32_MIN};

// The segment query's modes, as the script functions name them.
enum CollideSegmentsMode : int32_t { csmAny = 0, csmAll = 1, csmNearest = 2, csmCamera = 3 };

class EnumGetNearsetCollisionToPoint : public IMapEnum
{
public:
  EnumGetNearsetCollisionToPoint(const Corvel::Point& p, int32_t nRadius);
  int32_t Visit(GameObject* pObject) override;
  uint32_t GetRequiredFlags() override { return efSurfaces; }
  uint32_t GetAnyFlags() override { return efCollision | efWalkable; }

  Corvel::Point m_Point;
  Corvel::Vec3F m_fPoint;
  Corvel::Vec3F m_Nearest{-1.0f, 0.0f, 0.0f}; // x below 0 while none
  Corvel::Vec3F m_Normal;
  float m_fBest2;
  int32_t m_nRadius;
};

class EnumCollectSegmentsCollision : public IMapEnum
{
public:
  // results is filled with kNoHit: one slot for Any, one per segment else.
  EnumCollectSegmentsCollision(const std::vector<Corvel::Point>& points, std::vector<Corvel::Point>& results,
                               int32_t nMode);
  int32_t Visit(GameObject* pObject) override;
  uint32_t GetRequiredFlags() override { return efVisible | efSurfaces; }
  uint32_t GetAnyFlags() override { return efCollision | efWalkable; }

  const std::vector<Corvel::Point>& m_Points;
  std::vector<Corvel::Point>& m_Results;
  int32_t m_nMode;
  int32_t m_nCount = 0;
  bool m_bDone = false;

private:
  // Each segment's x and y range, for a cheap rejection before the distance.
  std::vector<Corvel::Box> m_Bounds;
};

class EnumCollectCollisionNorm : public IMapEnum
{
public:
  // Mode 0 collects collision surfaces, any other mode walk surfaces.
  EnumCollectCollisionNorm(const Corvel::Point& centre, int32_t r, int32_t h, const Corvel::Point& motion,
                           int32_t nMode, std::vector<GameObject*>& objects);
  int32_t Visit(GameObject* pObject) override;
  uint32_t GetRequiredFlags() override { return efSurfaces | (m_nKind == stCollision ? efCollision : efWalkable); }
  // The motion-facing sum, else the sum of all contacts, as a 2D unit
  // vector times 4096; z InvalidZ.
  Corvel::Point GetResult() const;

  Corvel::Point m_Centre, m_Motion;
  int32_t m_R, m_H, m_nMaxRH;
  float m_fRatio;
  Corvel::Vec3F m_fCentre; // z times m_fRatio
  float m_fR2;
  int32_t m_nKind;
  Corvel::Vec3F m_ContactSum, m_MotionSum;
  std::vector<GameObject*>& m_Objects;
};

// The obstacles of a walking unit: the object triangles of the base visitor
// plus one circle per unit whose class is the given one or derives from
// it, if the optional script filter lets it through. The empty class collects no units.
class EnumCollectUnitObstacles : public EnumCollectObstacles
{
public:
  // L is set only with a filter, which then lies on top of its stack.
  EnumCollectUnitObstacles(const Terrain& terrain, const IMapArea* pArea, const Corvel::Point& query,
                           std::vector<ObstacleTriangle>& triangles, std::vector<ObstacleCircle>& circles,
                           Corvel::StrID unitClass, lua_State* L);
  int32_t Visit(GameObject* pObject) override;

private:
  std::vector<ObstacleCircle>& m_Circles;
  Corvel::StrID m_UnitClass;
  lua_State* m_L;
};

// Whether a sphere (centre c, radius r) touches the spheroid of the centre
// and radii, heights squeezed by r / h.
bool SphereTouchesSpheroid(const Corvel::Point& centre, int32_t R, int32_t H, const Corvel::Point& c, int32_t r);

} // namespace Pelgin
