// A carrier's instance held without a render object.
#include "Vistra/particles/parHolder.h"

#include "Vistra/particles/parLocks.h"
#include "Vistra/particles/parManager.h"
#include "Vistra/particles/parRenderObj.h"

namespace Vistra::Particles {

std::unique_ptr<Holder> Holder::Create(Corvel::StrID system, int32_t nCreationTime, const IParamSource* pSource)
{
  Manager* pManager = GetManager();
  // The instance is in the stepped set as soon as it is placed: its start
  // time and source are set under the stepping lock, as free placements do.
  ParticleGuard render(g_csParticleRender);
  IRenderObj* pInstance = pManager ? pManager->Place(system) : nullptr;
  if (!pInstance)
    return nullptr;
  pInstance->SetStartTime(nCreationTime);
  pInstance->SetParamSource(pSource);
  return std::unique_ptr<Holder>(new Holder(pInstance));
}

// The source goes first: a pass may still step the released instance, and
// the carrier's values may be gone by then.
Holder::~Holder()
{
  m_pInstance->SetParamSource(nullptr);
  m_pInstance->Release();
}

void Holder::Update(const Corvel::Mat4F& world, const Corvel::Mat4F& view)
{
  Corvel::Mat4F inverse;
  if (!Corvel::Mat4Inverse(world, inverse))
    inverse = Corvel::Mat4Identity();
  m_pInstance->SetTransform(world, inverse, view);
}

void Holder::DropParamSource()
{
  m_pInstance->SetParamSource(nullptr);
}

bool Holder::HasParticles() const
{
  return HasEmitters(*m_pInstance);
}

bool Holder::AreParticlesLooped() const
{
  ParticleGuard render(g_csParticleRender);
  return m_pInstance->IsEndless();
}

void Holder::StopEmitters()
{
  m_pInstance->StopEmitting(false);
}

int32_t Holder::GetParticleCount() const
{
  ParticleGuard render(g_csParticleRender);
  return m_pInstance->GetParticleCount();
}

int32_t Holder::GetLiveness() const
{
  ParticleGuard render(g_csParticleRender);
  return m_pInstance->GetLiveness();
}

Corvel::Mat4F CarrierWorldMatrix(const Corvel::Point& position, const Corvel::Vec3F& axis, float fAngle,
                                 float fScale)
{
  Corvel::Mat4F scale = Corvel::Mat4Identity();
  scale.m[0][0] = scale.m[1][1] = scale.m[2][2] = fScale;
  Corvel::Mat4F world = Corvel::Mat4Multiply(scale, Corvel::Mat4RotationAxis(axis, fAngle));
  Corvel::Vec3F metres = ToMetres(position);
  world.m[3][0] = metres.x;
  world.m[3][1] = metres.y;
  world.m[3][2] = metres.z;
  return world;
}

} // namespace Vistra::Particles
