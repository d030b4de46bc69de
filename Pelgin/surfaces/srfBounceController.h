// A point body thrown into the world: it flies in fixed time steps under
// gravity and damping and bounces off the visible terrain and the
// block-pass surfaces of objects, losing a share of its speed at each
// bounce. It only computes; it never moves its object. Scripts hold it as
// the userdata "Pelgin.BounceController" and save it as a 56-byte blob.
//
// Rules: script thread, under the game lock. The controller keeps its
// object's handle and asks the handle table for the object each time.
#pragma once

#include <cstdint>
#include <string>

#include "Corvel/core/crPoint.h"
#include "Corvel/core/crVector.h"
#include "Pelgin/surfaces/srfBounceSurfaces.h"

struct lua_State;

namespace Pelgin {

class GameObject;
class Terrain;

// Where the segment a-b passes from above the visible ground to below it
// (a start on the ground counts 2 units higher); a secant search of at most
// 64 steps. The hit's z is the ground's.
bool IntersectSegmentTerrain(const Terrain& terrain, const Corvel::Vec3F& a, const Corvel::Vec3F& b,
                             Corvel::Vec3F& hit);

class BounceController
{
public:
  static constexpr size_t kBlobSize = 56;

  // Gravity in units/s^2, damping per second, loss as a share of the speed,
  // step in seconds; starts where the object is seen now.
  BounceController(GameObject* pObject, const Corvel::Vec3F& velocity, float fGravity, float fDamping, float fLoss,
                   float fStep);
  // From a blob of exactly kBlobSize bytes; false (and nothing changed) otherwise.
  bool Restore(const std::string& blob);
  std::string Save() const;

  // One step: the new position (truncated), the seconds used; true at rest.
  bool Simulate(Corvel::Point& out, float& fTimeUsed);
  // The unit normal of the visible ground at a point.
  static Corvel::Vec3F TerrainNormal(const Terrain& terrain, const Corvel::Point& p);
  // The segment against one triangle: the parameter, the point and the
  // normal facing against the motion.
  bool IntersectTriangle(const FloatTriangle& t, const Corvel::Vec3F& p0, const Corvel::Vec3F& p1, float& u,
                         Corvel::Vec3F& hit, Corvel::Vec3F& normal) const;

  GameObject* GetObject() const;
  void SetObject(GameObject* pObject);

  float m_fGravity = 0.0f, m_fDamping = 0.0f, m_fLoss = 0.0f, m_fStep = 0.0f;
  uint8_t m_bBounced = 0;
  Corvel::Vec3F m_Pos, m_Velocity, m_Normal;
  uint32_t m_hObject = 0;
};

// Registers CreateBounceController, UnpersistBounceController,
// GetBounceControllerMeta and the metatable.
void LuaRegisterBounceController(lua_State* L);

} // namespace Pelgin
