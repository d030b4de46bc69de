// Move checks and slides against pass lines and obstacle circles.
#include "Pelgin/collide/colPassMove.h"

#include <algorithm>
#include <cstdlib>

#include "Corvel/core/crMath.h"
#include "Pelgin/collide/colNearestPassable.h"
#include "Pelgin/collide/colPassLines.h"
#include "Pelgin/terrain/terPassLine.h"
#include "Pelgin/terrain/terTerrain.h"

namespace Pelgin {

namespace {

using Corvel::InvalidZ;
using Corvel::Point;

constexpr int32_t kMoveTile = Terrain::kPassTile;
constexpr int32_t kTurnStep = 300;  // arc-minutes between tried turns
constexpr int32_t kFullClearance = 100;

// The 2D distance as the integer root of the 64-bit sum of squares.
int32_t Distance2D(const Point& a, const Point& b)
{
  return int32_t(Corvel::ISqrt64(a.Dist2D2(b)));
}

// Where one step of a move check ends, and whether it is the last.
struct StepEnd
{
  Point p;
  bool bLast;
};

// The step from cur toward `to` ends where the segment leaves the cell grown
// by 36 on every side (cut at 0). A side cut at 0 ends the walk there: a
// destination beyond it counts as reached.
StepEnd NextStepEnd(const Point& cur, const Point& to)
{
  const int64_t p[2] = {cur.x, cur.y}, e[2] = {to.x, to.y};
  int64_t lo[2], hi[2];
  bool bCut[2];
  for (int a = 0; a < 2; ++a) {
    const int64_t nOrigin = p[a] / kMoveTile * kMoveTile;
    lo[a] = std::max<int64_t>(nOrigin - 36, 0);
    hi[a] = nOrigin + 111;
    bCut[a] = nOrigin - 36 < 0;
  }
  // The x sides first, then the y sides.
  for (int a = 0; a < 2; ++a) {
    if (e[a] >= lo[a] && e[a] <= hi[a])
      continue;
    const bool bHigh = e[a] > hi[a];
    const int b = 1 - a;
    int64_t q[2];
    q[a] = bHigh ? hi[a] : lo[a];
    q[b] = p[b] + (e[b] - p[b]) * (q[a] - p[a]) / (e[a] - p[a]);
    if (q[b] >= lo[b] && q[b] <= hi[b])
      return {Point(int32_t(q[0]), int32_t(q[1])), !bHigh && bCut[a]};
  }
  return {Point(to.x, to.y), true};
}

} // namespace

int32_t CirclePenetration(const Point& point, const ObstacleCircles& circles)
{
  int32_t nResult = kFullClearance;
  for (int32_t i = 0; i < circles.nCount; ++i) {
    int64_t r = circles.pRadii[i];
    if (circles.pVectors && (circles.pVectors[i].x != 0 || circles.pVectors[i].y != 0))
      r = r * 70 / 100;
    int64_t d = Distance2D(point, circles.pCentres[i]);
    if (d < r)
      nResult = std::min(nResult, int32_t(d * 100 / r));
  }
  return nResult;
}

int32_t CheckMove(const Terrain& terrain, const Point& from, const Point& to, const ObstacleCircles& circles,
                  const PassLineList* pLines, int32_t nStartClearance, Point* pOut)
{
  if (pOut)
    *pOut = from;
  if (from.x == to.x && from.y == to.y)
    return terrain.IsPassable(to, GetProfilePassMask(0)) ? nStartClearance : -1;
  Point cur(std::max(from.x, 0), std::max(from.y, 0));
  int32_t nPrev = nStartClearance, nResult = -1;
  PassLineList own;
  for (bool bFirst = true;; bFirst = false) {
    StepEnd end = NextStepEnd(cur, to);
    if (end.p.Equal2D(cur))
      end.bLast = true;
    const PassLineList* pStepLines = pLines;
    if (!bFirst || !pLines) {
      GetPassLines(terrain, cur, own);
      pStepLines = &own;
    }
    if (CrossesPassLines(cur, end.p, *pStepLines)) {
      nResult = -1;
      break;
    }
    int32_t nClearance = CirclePenetration(end.p, circles);
    if (nClearance < nPrev || end.bLast) {
      nResult = nClearance;
      break;
    }
    nPrev = nClearance;
    cur = end.p;
  }
  if (pOut)
    *pOut = nResult >= nStartClearance ? to : cur;
  return nResult;
}

namespace {

// One slide: the candidates are checked from the same start with the pass
// lines fetched there once; a candidate wins when it keeps more clearance
// than the best so far.
struct SlideSearch
{
  const Terrain& terrain;
  const ObstacleCircles& circles;
  const PassLineList& lines;
  Point start;
  Point best;
  int32_t nBest;

  bool Done() const { return nBest >= kFullClearance; }
  void Try(const Point& candidate)
  {
    int32_t r = CheckMove(terrain, start, candidate, circles, &lines, nBest, nullptr);
    if (r > nBest) {
      nBest = r;
      best = candidate;
    }
  }
  void TryGap(const Point& move, int32_t nMaxAngle, const Point& dir);
  void TryGaps(const Point& move, int32_t nMaxAngle);
  void TryTurns(const Point& move, int32_t nMaxAngle);
};

void SlideSearch::TryGap(const Point& move, int32_t nMaxAngle, const Point& dir)
{
  if (std::abs(Corvel::AngleDiff2D(move, dir)) * 60 >= nMaxAngle)
    return;
  Point step = dir;
  step.SetLen(move.Len2D());
  Try(start + step);
}

// Moves across the line between two circles that stand apart.
void SlideSearch::TryGaps(const Point& move, int32_t nMaxAngle)
{
  for (int32_t i = 0; i < circles.nCount; ++i)
    for (int32_t j = i + 1; j < circles.nCount; ++j) {
      const Point &a = circles.pCentres[i], &b = circles.pCentres[j];
      int64_t nNarrow = 2 * int64_t(std::min(circles.pRadii[i], circles.pRadii[j])) / 3;
      if (Distance2D(a, b) <= nNarrow)
        continue;
      int32_t dx = Corvel::WrapSub(a.x, b.x), dy = Corvel::WrapSub(a.y, b.y);
      TryGap(move, nMaxAngle, Point(Corvel::WrapNeg(dy), dx));
      if (Done())
        return;
      TryGap(move, nMaxAngle, Point(dy, Corvel::WrapNeg(dx)));
      if (Done())
        return;
    }
}

// The move turned by +a and -a for a = 300, 600, ... below maxAngle. Turns
// beyond a half turn repeat the ones tried, which cannot win again.
void SlideSearch::TryTurns(const Point& move, int32_t nMaxAngle)
{
  for (int32_t a = kTurnStep; a < nMaxAngle && a <= Corvel::AngleHalfTurn; a += kTurnStep)
    for (int32_t nTurn : {a, -a}) {
      Point turned;
      Point::Rotate2D(turned, move, nTurn);
      Try(start + turned);
      if (Done())
        return;
    }
}

} // namespace

Point Slide(const Terrain& terrain, const Point& from, const Point& move, int32_t nMaxAngle,
            const ObstacleCircles& circles)
{
  if (move.x == 0 && move.y == 0)
    return from;
  const Point start(from.x, from.y), flat(move.x, move.y);
  PassLineList lines;
  GetPassLines(terrain, start, lines);
  SlideSearch s{terrain, circles, lines, start, start, CirclePenetration(start, circles) - 1};
  s.Try(start + flat);
  if (!s.Done() && nMaxAngle > 0)
    s.TryGaps(flat, nMaxAngle);
  if (!s.Done() && nMaxAngle > kTurnStep)
    s.TryTurns(flat, nMaxAngle);
  return s.best;
}

Point SlideOnDestRadius(const Terrain& terrain, const Point& from, const Point& dest, int32_t nRadius,
                        int32_t nMaxAngle, const ObstacleCircles& circles)
{
  if (from.Dist2D(dest) == nRadius)
    return from;
  const Point start(from.x, from.y), centre(dest.x, dest.y);
  Point v = start - centre;
  v.SetLength2D(nRadius);
  PassLineList lines;
  GetPassLines(terrain, start, lines);
  const int32_t nBase = CirclePenetration(start, circles.WithoutVectors());
  auto reached = [&](const Point& candidate) {
    return CheckMove(terrain, start, candidate, circles, &lines, nBase, nullptr) >= nBase;
  };
  if (reached(centre + v))
    return centre + v;
  if (nMaxAngle <= 1)
    return kNoPassablePoint;
  const int64_t nLimit = nMaxAngle;
  for (int64_t nStep = kTurnStep; nStep < nLimit + kTurnStep - 1; nStep += kTurnStep) {
    // Turns past a half turn repeat tried ones, except the last one limited
    // to maxAngle.
    if (nStep > Corvel::AngleHalfTurn && nStep < nLimit)
      nStep = (nLimit - 1) / kTurnStep * kTurnStep + kTurnStep;
    int32_t a = int32_t(std::min(nStep, nLimit));
    for (int32_t nTurn : {-a, a}) {
      Point turned;
      Point::Rotate2D(turned, v, nTurn);
      if (reached(centre + turned))
        return centre + turned;
    }
  }
  return kNoPassablePoint;
}

} // namespace Pelgin
