// Single-step movement for a unit blocked only by the land grid's pass
// lines and the obstacle circles passed in: the reach of a straight move
// and its final depth inside the circles, the slide to take instead when
// it is blocked, and the reachable points of a circle round a destination.
//
// Rules: script thread; integer arithmetic on the stack; the arrays of a
// circle set must hold its count. Move results are -1 when a pass line
// blocks the move, else the clearance (0..100) where it stopped.
#pragma once

#include <cstdint>

#include "Corvel/core/crPoint.h"

namespace Pelgin {

class Terrain;
struct PassLineList;

// Obstacle circles as parallel arrays (only x and y of a centre count). A
// circle whose vector is not zero in x or y counts with 70 % of its radius;
// pVectors may be null.
struct ObstacleCircles
{
  const Corvel::Point* pCentres = nullptr;
  const int32_t* pRadii = nullptr;
  const Corvel::Point* pVectors = nullptr;
  int32_t nCount = 0;

  // The same circles at their full radii.
  ObstacleCircles WithoutVectors() const { return {pCentres, pRadii, nullptr, nCount}; }
};

// The clearance at a point in percent: 100 outside every circle, else the
// smallest distance / radius over the circles it lies in (0 at a centre).
int32_t CirclePenetration(const Corvel::Point& point, const ObstacleCircles& circles);

// Walks from..to a pass cell at a time. Each step is tested against the pass
// lines around its start (pLines, when given, stand for those of the first
// step) and ends the walk when it crosses one (-1) or when the clearance
// falls below the one before; returns the clearance at the end of the walk.
// A move without length answers nStartClearance when `to` is passable, else
// -1. pOut, when given, gets `to` for a result of at least nStartClearance,
// else the point where the failing step began.
int32_t CheckMove(const Terrain& terrain, const Corvel::Point& from, const Corvel::Point& to,
                  const ObstacleCircles& circles, const PassLineList* pLines, int32_t nStartClearance,
                  Corvel::Point* pOut);

// The position to move to instead of from + move: the straight move, then
// moves through the gaps between pairs of circles, then moves turned by 300,
// 600, ... arc-minutes each way below maxAngle, whichever keeps the most
// clearance; from (z InvalidZ) when none does better than standing still,
// from itself for a zero move.
Corvel::Point Slide(const Terrain& terrain, const Corvel::Point& from, const Corvel::Point& move, int32_t nMaxAngle,
                    const ObstacleCircles& circles);

// A reachable point at the radius around dest: first the one on from's side,
// then the ones turned away from it by 300, 600, ... arc-minutes up to
// maxAngle, each way; from itself when it already stands at the radius;
// kNoPassablePoint when none can be reached.
Corvel::Point SlideOnDestRadius(const Terrain& terrain, const Corvel::Point& from, const Corvel::Point& dest,
                                int32_t nRadius, int32_t nMaxAngle, const ObstacleCircles& circles);

} // namespace Pelgin
