// A unit's step as a circle in the ground plane: the obstacles around the
// step (object triangles, steep or flooded terrain cells, other units'
// circles) and the sweep of the circle against them, stopping at the first
// contact with the tangent it may slide along. Obstacle lists hold tenths of
// world units (a world coordinate times 10); every sweep here works in them.
//
// Rules: script thread, under the game lock (the gathering runs a map query
// and may call a script filter). The lists belong to the caller.
#pragma once

#include <cstdint>
#include <vector>

#include "Corvel/core/crPoint.h"
#include "Corvel/core/crStrID.h"
#include "Corvel/core/crVector.h"
#include "Pelgin/surfaces/srfObstacles.h"

struct lua_State;

namespace Pelgin {

class GameObject;
class IMapArea;

// Another unit: centre and radius in tenths, and the unit.
struct ObstacleCircle
{
  float fX = 0.0f, fY = 0.0f, fRadius = 0.0f;
  GameObject* pObject = nullptr;
};

using Corvel::Vec2F;

// The crossing of the line P1P2 with the line Q1Q2, t along P1P2 and s
// along Q1Q2; false only for an exactly zero determinant.
bool IntersectLines2D(Vec2F& out, float& t, float& s, const Vec2F& p1, const Vec2F& p2, const Vec2F& q1,
                      const Vec2F& q2);
// The two crossings of the line (x1, y1)-(x2, y2) with the circle; false
// when the line misses or only touches it.
bool IntersectLineCircle2D(float r, float x1, float y1, float x2, float y2, float cx, float cy, Vec2F& first,
                           Vec2F& second);
float DistancePointSegment2D(const Vec2F& p, const Vec2F& a, const Vec2F& b);
// Corner-bound rejection, then barycentric coordinates.
bool PointInTriangle2D(const Vec2F& p, const ObstacleTriangle& t);

// The per-obstacle sweeps: each may pull b back towards a and write the
// tangent; true on a contact.
bool SweepCircleAgainstVertex(const Vec2F& a, float r, Vec2F& tangent, const Vec2F& corner, Vec2F& b);
bool SweepCircleAgainstEdge(const Vec2F& a, float r, Vec2F& tangent, const Vec2F& e0, const Vec2F& e1, Vec2F& b);
bool SweepCircleAgainstCircle(const Vec2F& a, float r, Vec2F& tangent, float fCircleRadius, Vec2F& b,
                              const Vec2F& centre);
// No triangle edge nearer than r and the point inside no triangle.
bool IsCircleClearOfTriangles(const Vec2F& p, float r, const std::vector<ObstacleTriangle>& triangles);
// A unit as a circle: its visual position and radius, times 10.
ObstacleCircle MakeUnitObstacleCircle(GameObject* pObject);

// The obstacles of a move from 'from' by 'move' (caller's units; scale
// turns them into world units for the map search). With bHasFilter the
// filter function lies on top of L's stack. Refuses (false) a scale below 1.
bool GatherCollideObstacles(int32_t nScale, const Corvel::Point& from, const Corvel::Point& move, int32_t nRadius,
                            std::vector<ObstacleTriangle>& triangles, std::vector<ObstacleCircle>& circles,
                            bool bUnitFlag, lua_State* L, bool bHasFilter, Corvel::StrID unitClass);
// Every obstacle's coordinates and radius times the factor: 0.1 brings the
// lists from tenths to world units, scale / 10 to a caller's units.
void ScaleObstacles(std::vector<ObstacleTriangle>& triangles, std::vector<ObstacleCircle>& circles, float fFactor);
// Terrain cells of the area too steep (a rise above 300 over a tile side,
// 424.2 over its diagonal) or under more than 60 of water, as triangles.
void AddTerrainObstacles(const IMapArea& area, std::vector<ObstacleTriangle>& triangles);
// Circles already overlapping the circle at p shrink to just clear it.
void ShrinkOverlappingCircles(std::vector<ObstacleCircle>& circles, const Vec2F& p, float r);
// Triangles first, then circles; the indices name the last obstacle that
// reported a contact (-1 none). b ends where the circle stops.
bool SweepCircleAgainstObstacles(const Vec2F& a, float r, Vec2F& b, Vec2F& tangent, int32_t& nTriangle,
                                 int32_t& nCircle, const std::vector<ObstacleTriangle>& triangles,
                                 const std::vector<ObstacleCircle>& circles);
// The first circle touched ends the sweep.
bool SweepCircleAgainstCircles(const Vec2F& a, float r, Vec2F& b, Vec2F& tangent, int32_t& nCircle,
                               const std::vector<ObstacleCircle>& circles);
// Moves p back towards o in steps of 500 until a circle of r there lies on
// the map and clear of the triangles; the last point tried when none is.
void FindClearPointOnLine(Vec2F& p, const Vec2F& o, float r, const std::vector<ObstacleTriangle>& triangles,
                          const std::vector<ObstacleCircle>& circles);

} // namespace Pelgin
