// Ground displacers, the terrain gradient and emanation.
#include "Vistra/particles/parGround.h"

#include <algorithm>

#include "Pelgin/ge/geRealm.h"
#include "Pelgin/surfaces/srfWalkable.h"
#include "Pelgin/terrain/terTerrain.h"
#include "Vistra/particles/parGeometry.h"
#include "Vistra/particles/parRenderObj.h"
#include "Vistra/particles/parScript.h"

namespace Vistra::Particles {

// Sets particles on the ground, lets them slide along it, or starts them as copies of living ones.
// A height getter picks the ground at a point, and Snap turns its world units into the particle's
// z in metres. The gradient reads the terrain normal instead and changes only the velocity.
// Emanate counts the matching particles, draws one and copies the chosen properties. A particle is
// ended by raising its age to its lifetime or past it, not by removing it from a list.
int32_t TGetTerrainHeight::Get(const Pelgin::Terrain& terrain, const Corvel::Point& p)
{
  // Land level with the water still counts as land: 250 under water at 250 gives 250, but 249
  // gives -1.
  int32_t nLand = terrain.GetHeight(p);
  return nLand < int32_t(terrain.GetWaterHeight(p)) ? -1 : nLand;
}

int32_t TGetWaterHeight::Get(const Pelgin::Terrain& terrain, const Corvel::Point& p)
{
  return terrain.GetWaterHeight(p);
}

int32_t TGetSurfaceHeight::Get(const Pelgin::Terrain& terrain, const Corvel::Point& p)
{
  int32_t nGround = std::max<int32_t>(terrain.GetHeight(p), terrain.GetWaterHeight(p));
  return std::max(nGround, Pelgin::WalkableSurfaces::GetWalkableZ(p, nullptr, false));
}

void GroundDisplacer::CopyFrom(const Behavior& src)
{
  // The base part is copied from any behaviour, the ranges only from another displacer. The ended
  // count is left out, as it belongs to each instance.
  Behavior::CopyFrom(src);
  const GroundDisplacer* pSrc = dynamic_cast<const GroundDisplacer*>(&src);
  if (!pSrc)
    return;
  m_World = pSrc->m_World;
  m_fRangeMin = pSrc->m_fRangeMin;
  m_fRangeMax = pSrc->m_fRangeMax;
}

void GroundDisplacer::ReadParams(const char* pSystem, int32_t nIndex)
{
  Behavior::ReadParams(pSystem, nIndex);
  Script::Key key{pSystem, nIndex};
  Script::ReadScaled(key, "range_min", 0.001f, m_fRangeMin);
  Script::ReadScaled(key, "range_max", 0.001f, m_fRangeMax);
}

void GroundDisplacer::Snap(Particle& p, HeightGetter pfnHeight)
{
  const Pelgin::Terrain* pTerrain = Pelgin::GetTerrain();
  if (!pTerrain)
    return;
  // The height lookup needs world coordinates, so a carrier-relative position goes through the
  // carrier's matrix first.
  Corvel::Vec3F world = p.bWorldSpace ? p.position : TransformPoint(p.position, m_World);
  int32_t h = pfnHeight(*pTerrain, GroundPoint(world));
  if (h < 0) {
    p.nAge = p.nLifetime;
    m_nEnded.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  // With h 250 and a displacement of 0.5 the world height is 3.0 metres; under a carrier at height
  // 2.0 the stored z becomes 1.0.
  p.position.z = 0.01f * float(h) + p.fDisplacement;
  if (!p.bWorldSpace)
    p.position.z -= m_World.m[3][2];
}

void TerrainGradient::CopyFrom(const Behavior& src)
{
  Behavior::CopyFrom(src);
  if (const TerrainGradient* pSrc = dynamic_cast<const TerrainGradient*>(&src)) {
    m_fPrevSpeed = pSrc->m_fPrevSpeed;
    m_fGradSpeed = pSrc->m_fGradSpeed;
  }
}

void TerrainGradient::ReadParams(const char* pSystem, int32_t nIndex)
{
  Behavior::ReadParams(pSystem, nIndex);
  Script::Key key{pSystem, nIndex};
  Script::ReadScaled(key, "prev_speed", 0.001f, m_fPrevSpeed);
  Script::ReadScaled(key, "grad_speed", 0.001f, m_fGradSpeed);
}

void TerrainGradient::Prepare()
{
  // A negative factor would turn the velocity round on every step. There is no upper limit, so a
  // factor above 1 speeds particles up.
  m_fPrevSpeed = std::max(m_fPrevSpeed, 0.0f);
}

// The change is per step: the step length is not applied.
void TerrainGradient::UpdateParticle(Particle& p, RenderObj&)
{
  // Carrier-relative particles take the null path too and keep their velocity.
  const Pelgin::Terrain* pTerrain = p.bWorldSpace ? Pelgin::GetTerrain() : nullptr;
  if (!pTerrain)
    return;
  Corvel::Point ground(ToWorldUnits(p.position.x), ToWorldUnits(p.position.y), ToWorldUnits(p.position.z));
  Corvel::Vec3F n = pTerrain->GetNormal(ground);
  Corvel::Vec3F slope;
  // The vector is perpendicular to the normal and points downhill: a normal of (0.6, 0, 0.8) gives
  // (0.6, 0, -0.45) before scaling, and flat ground gives zero. The test keeps a nearly vertical
  // face out of the division.
  if (n.z < -0.0001f || n.z > 0.0001f)
    slope = Corvel::Vec3Scale({n.x, n.y, -(n.x * n.x + n.y * n.y) / n.z}, m_fGradSpeed);
  p.velocity = Corvel::Vec3Add(Corvel::Vec3Scale(p.velocity, m_fPrevSpeed), slope);
}

void Emanate::CopyFrom(const Behavior& src)
{
  Behavior::CopyFrom(src);
  const Emanate* pSrc = dynamic_cast<const Emanate*>(&src);
  if (!pSrc)
    return;
  m_uTargetBins = pSrc->m_uTargetBins;
  m_bCopyPosition = pSrc->m_bCopyPosition;
  m_bCopyRotation = pSrc->m_bCopyRotation;
  m_bCopySize = pSrc->m_bCopySize;
  m_bCopyVelocity = pSrc->m_bCopyVelocity;
  m_bCopyRotationSpeed = pSrc->m_bCopyRotationSpeed;
  m_bCopyColor = pSrc->m_bCopyColor;
  m_bCopyAlpha = pSrc->m_bCopyAlpha;
}

void Emanate::ReadParams(const char* pSystem, int32_t nIndex)
{
  Behavior::ReadParams(pSystem, nIndex);
  Script::Key key{pSystem, nIndex};
  Script::ReadMask(key, "target_bins", m_uTargetBins);
  Script::ReadBool(key, "copy_pos", m_bCopyPosition);
  Script::ReadBool(key, "copy_rot", m_bCopyRotation);
  Script::ReadBool(key, "copy_size", m_bCopySize);
  Script::ReadBool(key, "copy_vel", m_bCopyVelocity);
  Script::ReadBool(key, "copy_rot_vel", m_bCopyRotationSpeed);
  Script::ReadBool(key, "copy_color", m_bCopyColor);
  Script::ReadBool(key, "copy_alpha", m_bCopyAlpha);
}

// The particles born in this step count as sources too, the new one included.
void Emanate::InitParticle(Particle& p, ParticleList& particles, Behavior*)
{
  int32_t nCount = 0;
  for (const Particle& other : particles)
    nCount += (other.uBins & m_uTargetBins) != 0;
  if (nCount == 0) {
    p.nAge = p.nLifetime + 1;
    return;
  }
  int32_t k = RandomRange(0, nCount);
  for (const Particle& other : particles) {
    // The bin test comes first, so k counts down on matching particles only: with k at 2 the third
    // match is copied.
    if ((other.uBins & m_uTargetBins) != 0 && k-- == 0) {
      CopyParticle(p, other);
      return;
    }
  }
}

void Emanate::CopyParticle(Particle& p, const Particle& source) const
{
  if (m_bCopyPosition)
    p.position = source.position;
  if (m_bCopyRotation)
    p.fAngle = source.fAngle;
  if (m_bCopySize)
    std::copy(std::begin(source.afSize), std::end(source.afSize), std::begin(p.afSize));
  if (m_bCopyVelocity)
    p.velocity = source.velocity;
  if (m_bCopyRotationSpeed)
    p.fAngularVelocity = source.fAngularVelocity;
  // Colour is the low 24 bits and alpha the top 8. Copying colour alone from 0xFF445566 into
  // 0x80112233 gives 0x80445566.
  uint32_t uCopied = (m_bCopyColor ? 0x00FFFFFFu : 0u) | (m_bCopyAlpha ? 0xFF000000u : 0u);
  p.uColor = (p.uColor & ~uCopied) | (source.uColor & uCopied);
}

} // namespace Vistra::Particles
