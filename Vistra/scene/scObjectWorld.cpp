// World matrices of game objects.
#include "Vistra/scene/scObjectWorld.h"

#include <cstring>

#include "Pelgin/ge/geGameObject.h"
#include "Pelgin/ge/geObjectFlags.h"
#include "Vistra/scene/scGameSpots.h"

namespace Vistra {

namespace {

// Builds an object's world matrix along one of two routes. An object hung on a spot of a parent
// whose render object supplies that spot gets its own frame and turn multiplied by the spot's
// matrix; any other gets its frame, its turn and then its visual position. Vectors are rows, so
// the left factor of a product acts first. Positions go from hundredths of a metre to metres,
// angles from arc-minutes to radians.
constexpr float kArcMinutes = 0.0002908882f; // radians

Corvel::Mat4F Turn(const Corvel::Point& axis, int32_t nAngle)
{
  // A zero axis has no direction to turn about, so it counts as no turn at all.
  if (nAngle == 0 || (axis.x == 0 && axis.y == 0 && axis.z == 0))
    return Corvel::Mat4Identity();
  // Axis components are fixed point with 4096 as one; an angle of 5400 becomes 1.5708 radians, a
  // quarter turn.
  const Corvel::Vec3F v{float(axis.x) / 4096.0f, float(axis.y) / 4096.0f, float(axis.z) / 4096.0f};
  return Corvel::Mat4RotationAxis(v, float(nAngle) * kArcMinutes);
}

// Scale and mirror go first, in the object's own frame.
Corvel::Mat4F OwnFrame(const Pelgin::GameObject& object, int32_t nScale, bool bWithScale)
{
  const float s = bWithScale ? float(nScale) * 0.01f : 1.0f;
  // The mirror holds even without scale: the factors are then 1, -1, 1.
  const bool bMirrored = (object.GetGameFlags() & Pelgin::gofMirrored) != 0;
  return Corvel::Mat4Scaling(s, bMirrored ? -s : s, s);
}

// The own turn of an object hung on a spot: a locked one keeps its world
// heading, so the parent's heading comes back out.
Corvel::Mat4F TurnOnSpot(const Pelgin::GameObject& object, const Pelgin::GameObject& parent, int32_t t)
{
  // The parent's heading is read at the parent's own clock, not at t. With the object at 5400 and
  // the parent at 3600 the turn is 1800, and the spot's matrix brings the parent's share back.
  if (object.GetGameFlags() & Pelgin::gofLockedOrientation)
    return Turn({0, 0, 4096}, object.GetVisualAngle(t) - parent.GetVisualAngle(parent.GetTime()));
  return Turn(object.GetAxisAtTime(t), object.GetAngleAtTime(t));
}

bool OnDrawnParent(const Pelgin::GameObject& object, bool bWithScale, Corvel::Mat4F& out)
{
  const Pelgin::GameObject* pParent = object.Ex().m_pParent;
  auto* pSpots = pParent ? dynamic_cast<GameSpots*>(pParent->GetRenderObj()) : nullptr;
  Corvel::Mat4F spot;
  // On failure out stays unset and the caller takes the free route.
  if (!pSpots || !pSpots->GetSpotWorldMatrix(object.Ex().m_idxAttachSpot, spot))
    return false;
  const int32_t t = object.GetTime();
  const Corvel::Mat4F own = Corvel::Mat4Multiply(OwnFrame(object, object.m_scale, bWithScale),
                                                 TurnOnSpot(object, *pParent, t));
  out = Corvel::Mat4Multiply(own, spot);
  return true;
}

} // namespace

Corvel::Mat4F GetObjectWorldMatrix(const Pelgin::GameObject& object, bool bWithScale)
{
  Corvel::Mat4F m;
  if (OnDrawnParent(object, bWithScale, m))
    return m;
  const int32_t t = object.GetTime();
  Corvel::Point pos = object.GetVisualTransform(t, false);
  // On the ground: the height the object stands at now.
  if (!pos.HasZ())
    pos.z = object.CalcGroundZ(pos);
  const float z = pos.HasZ() ? float(pos.z) * 0.01f : 0.0f;
  m = Corvel::Mat4Multiply(OwnFrame(object, object.GetScale(), bWithScale),
                           Turn(object.GetVisualAxis(t), object.GetVisualAngle(t)));
  // Written after the product, so neither scale nor mirror touches the position: x 1250 gives 12.5
  // metres.
  m.m[3][0] = float(pos.x) * 0.01f;
  m.m[3][1] = float(pos.y) * 0.01f;
  m.m[3][2] = z;
  return m;
}

void GetObjectWorldMatrix(const Pelgin::GameObject& object, float (&out)[16], bool bWithScale)
{
  const Corvel::Mat4F m = GetObjectWorldMatrix(object, bWithScale);
  std::memcpy(out, m.m, sizeof(out));
}

} // namespace Vistra
