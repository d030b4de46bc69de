// Walking units, one step per call. The script calls the step repeatedly;
// a call reuses the unit's current path when it still fits (else asks the
// realm's pathfinders for a new one), sends the unit toward the path's next
// point with interpolated position and heading, switches on the walk
// animation, may sidestep other walkers, and returns the milliseconds to
// sleep before calling again, or false with the path status that ended the
// walk.
//
// Rules: script thread only, under the game lock; not reentrant (the target
// list and the nearby-walker table are process-wide). Everything a unit
// needs between calls lives in its extension record: the path (m_pPath) and
// the movement words (mv*, flags mf* in geGameObject.h). Times are the
// object's clock, distances world units, angles arc-minutes. A done object
// keeps whatever path it has: no step replaces or clears it.
#pragma once

#include <cstdint>

#include "Corvel/core/crPoint.h"

struct lua_State;

namespace Pelgin {

class GameObject;
class IPath;
struct NearbyAgent;

// The object's path as a pathfinding path, or null.
IPath* GetObjectPath(const GameObject& object);
// Destroys the object's path (not for a done object) and marks the
// movement parameters changed.
void ClearObjectPath(GameObject& object);

// Keep or plan the path toward a target object, a point (a distance between
// the ranges from it is enough) or any of several points. False when no path
// could be planned.
bool StepToObject(GameObject& object, GameObject& target, int32_t nMinRange, int32_t nMaxRange);
bool StepToPoint(GameObject& object, const Corvel::Point& target, int32_t nMinRange, int32_t nMaxRange);
bool StepToPoints(GameObject& object, const Corvel::Point* pFirst, const Corvel::Point* pEnd);
// Keep or make the straight-line path to the point.
bool StepStraightTo(GameObject& object, const Corvel::Point& target);

// The outcome of one segment: while walking, the wait in ms; else the path
// status that ended the walk (2 arrived, 3 arrived without a lock, 4 failed).
struct StepAnswer
{
  bool bWalking = false;
  int32_t nValue = 0;
};
// Moves the object one segment along its path (or only sleeps out the
// segment under way).
StepAnswer FollowPath(GameObject& object);
// Pushes the answer: the wait, or false and the status. Returns the count.
int PushStepAnswer(lua_State* L, const StepAnswer& answer);

// Starts the move to the point: turns toward it and moves at the object's
// speed over the duration (-1: the time the speed needs). Returns the object
// time at which the move ends (now + 1000000 at speed 0, which moves nothing).
int32_t StepMoveTo(GameObject& object, const Corvel::Point& to, int32_t nDuration);
// After StepMoveTo: when the move runs into another walker, takes the best
// passable sidestep of 14 instead, ending at the same time.
void AvoidNearbyAgents(GameObject& object);
// Lower is better: how far the sidestep strays from the desired move, plus a
// steep cost for running into a walker of the nearby table.
int64_t ScoreAvoidCandidate(const NearbyAgent& self, const Corvel::Point& step);

// The unit stands within 600 units of its path's end, with at most 2 points
// left, and its last avoidance check found someone in the way.
bool PathEndsBlocked(const GameObject& object);

// The movement functions of the script table "pf" and the destination-lock
// modes in "const".
void RegisterMoveLua(lua_State* L);

} // namespace Pelgin
