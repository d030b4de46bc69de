// The facing behaviours.
#include "Vistra/particles/parFacing.h"

#include "Pelgin/ge/geRealm.h"
#include "Pelgin/surfaces/srfWalkable.h"
#include "Vistra/particles/parEmitter.h"
#include "Vistra/particles/parGeometry.h"
#include "Vistra/particles/parRenderObj.h"
#include "Vistra/particles/parScript.h"

namespace Vistra::Particles {

namespace {

// Decides how particles are oriented when they do not simply face the camera. Most behaviours here
// compute an axis and pass it to Face, which stores it on the particle with its flag;
// FaceAlongMovement sets a flag alone. FaceAlongConstDir leaves particles alone and changes
// emitter settings in Bind. Directions read from a script get their unit length in Prepare, so
// that must run before they are used.
void ReadDirection(const char* pSystem, int32_t nIndex, const char* pName, Corvel::Vec3F& out)
{
  Corvel::Point pt;
  if (Script::ReadPoint(Script::Key{pSystem, nIndex}, pName, pt))
    out = ToMetres(pt);
}

void Face(Particle& p, const Corvel::Vec3F& axis)
{
  p.facing = axis;
  // Or-ed in, so a movement flag set by another behaviour in the same step stays.
  p.uFacingFlags |= kFacingAxisSet;
}

} // namespace

void FaceMovement::UpdateParticle(Particle& p, RenderObj&)
{
  Face(p, Corvel::Vec3Normalize(p.velocity));
}

void FacePoint::CopyFrom(const Behavior& src)
{
  Behavior::CopyFrom(src);
  if (const FacePoint* pSrc = dynamic_cast<const FacePoint*>(&src))
    m_Centre = pSrc->m_Centre;
}

void FacePoint::ReadParams(const char* pSystem, int32_t nIndex)
{
  Behavior::ReadParams(pSystem, nIndex);
  ReadDirection(pSystem, nIndex, "center", m_Centre);
}

void FacePoint::InitParticle(Particle& p, ParticleList&, Behavior*)
{
  // Gives the particle an axis at birth; UpdateParticle then repeats the sum, as the direction to
  // the centre changes while the particle moves.
  Face(p, Corvel::Vec3Normalize(Corvel::Vec3Sub(m_Centre, p.position)));
}

void FacePoint::UpdateParticle(Particle& p, RenderObj&)
{
  Face(p, Corvel::Vec3Normalize(Corvel::Vec3Sub(m_Centre, p.position)));
}

// The normal of the walkable ground under the particle; left alone between maps.
void FaceTerrain::UpdateParticle(Particle& p, RenderObj&)
{
  if (!Pelgin::GetRealm())
    return;
  // The ground lookup needs world coordinates, so local particles go through the matrix last
  // stored by SetTransform.
  Corvel::Vec3F world = p.bWorldSpace ? p.position : TransformPoint(p.position, m_World);
  Face(p, Pelgin::GetTerrainNormal(ToWorldUnits(world.x), ToWorldUnits(world.y)));
}

void FaceDirection::CopyFrom(const Behavior& src)
{
  Behavior::CopyFrom(src);
  if (const FaceDirection* pSrc = dynamic_cast<const FaceDirection*>(&src))
    m_Direction = pSrc->m_Direction;
}

void FaceDirection::ReadParams(const char* pSystem, int32_t nIndex)
{
  Behavior::ReadParams(pSystem, nIndex);
  ReadDirection(pSystem, nIndex, "direction", m_Direction);
}

void FaceDirection::InitParticle(Particle& p, ParticleList&, Behavior*)
{
  Face(p, m_Direction);
}

void FaceDirection::UpdateParticle(Particle& p, RenderObj&)
{
  Face(p, m_Direction);
}

void FaceAlongConstDir::CopyFrom(const Behavior& src)
{
  Behavior::CopyFrom(src);
  if (const FaceAlongConstDir* pSrc = dynamic_cast<const FaceAlongConstDir*>(&src))
    m_Direction = pSrc->m_Direction;
}

void FaceAlongConstDir::ReadParams(const char* pSystem, int32_t nIndex)
{
  Behavior::ReadParams(pSystem, nIndex);
  ReadDirection(pSystem, nIndex, "direction", m_Direction);
}

// The emitters that share a bin with this behaviour draw their billboards
// facing the direction; their particles are not touched.
void FaceAlongConstDir::Bind(RenderObj* pSystem)
{
  if (!pSystem)
    return;
  for (int32_t i = 0, n = pSystem->GetBehaviorCount(); i < n; ++i) {
    Behavior* pOther = pSystem->GetBehavior(i);
    const RenderSettings* pSettings = pOther->GetRenderSettings();
    // One shared bin bit is enough. Behaviours that have no render settings are passed over.
    if ((pOther->m_uBins & m_uBins) == 0 || !pSettings)
      continue;
    // The whole settings are copied and put back, so the other fields keep their values. The
    // emitter receives the direction as it is now; a later change needs another Bind, and with two
    // such behaviours on one bin the last one bound wins.
    RenderSettings settings = *pSettings;
    settings.bFacesConstDirection = true;
    settings.facingDirection = m_Direction;
    pOther->SetRenderSettings(settings);
  }
}

void FaceAlongMovement::UpdateParticle(Particle& p, RenderObj&)
{
  p.uFacingFlags |= kFacingAlongMovement;
}

} // namespace Vistra::Particles
