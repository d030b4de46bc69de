// The emitter behaviour ("ParticleEmitter"): the only behaviour that creates
// particles, from a rate per second and per metre moved, a distance fade, the
// manager's density percent and a cap on live particles. It carries the
// render settings of its particles and decides its system's rate.
#pragma once

#include <string>

#include "Vistra/particles/parBehavior.h"

namespace Vistra::Particles {

enum ShaderMode : int32_t { kSolid = 0, kBlend = 1, kAdd = 2, kAddLight = 3, kBlendAdd = 4, kOverlay = 5 };

struct RenderSettings
{
  int32_t nShaderMode = kBlend;
  std::string texture;
  std::string normalMap;
  int32_t nFrameColumns = -1, nFrameRows = -1;
  bool bWorldSpace = false;
  bool bFacesConstDirection = false; // set by the constant-direction facing
  bool bViewDependentOpacity = false;
  bool bDepthWrite = false;
  int32_t nAlphaTest = 10;
  Corvel::Vec3F facingDirection;
  int32_t nDrawingOrder = 0;
  int32_t nSimulFps = 20;     // steps per second
  int32_t nPresimTime = 0;    // ms
  int32_t nSoftness = 0;
  bool bScaleWithObject = false;
  bool bFilteringNearest = false;
  bool bSort = true;

  RenderSettings();
  // Drawn with the same render states (texture, rates and scaling aside).
  static bool Matches(const RenderSettings& a, const RenderSettings& b);
};

// The mode of a "shader" name, or -1 for a name outside the table.
int32_t ShaderModeOf(const char* pName);

class PlainEmitter final : public Behavior
{
public:
  int32_t GetPhase() const override { return kPhaseEmit; }
  const char* GetClassName() const override { return "ParticleEmitter"; }
  Behavior* Clone() const override { return CloneAs(*this); }
  void CopyFrom(const Behavior& src) override;
  void ReadParams(const char* pSystem, int32_t nIndex) override;
  void Prepare() override;
  void Emit(ParticleList& particles, int32_t nStepsSinceStart) override;
  void OnParticleDied() override { --m_nLiveCount; }
  void SetTransform(const Corvel::Mat4F& world, const Corvel::Mat4F& worldInverse, const Corvel::Mat4F& view) override;
  bool ValidateParams() override;
  int32_t GetPresimTime() const override { return m_Settings.nPresimTime; }
  bool UsesGameTime() const override { return m_bGameTime; }
  RenderSettings* GetRenderSettings() override { return &m_Settings; }
  void SetRenderSettings(const RenderSettings& settings) override { m_Settings = settings; }
  void ScaleTimes(int32_t nSimulFps) override;
  void Reset() override;

  // How many particles step s (steps since the instance start) creates.
  int32_t CountFor(int32_t s);
  int32_t GetLiveCount() const { return m_nLiveCount; }
  float GetFade() const { return m_fFade; }

  bool m_bEnabled = true;
  DynamicInt m_MaxLiveCount{0};
  DynamicFloat m_PartsPerSec{100.0f};
  DynamicFloat m_PartsPerMeter{100.0f};
  int32_t m_nFadeFrom = 0, m_nFadeTo = 0; // metres
  float m_fVelocityMin = 0.0f, m_fVelocityMax = 0.0f; // metres per second
  bool m_bGameTime = false;
  int32_t m_nLifetimeMin = 0, m_nLifetimeMax = 0; // ms, steps after ScaleTimes
  DynamicVector m_Position; // metres, local space
  float m_fSizeMin = 0.0f, m_fSizeMax = 0.0f; // metres
  int32_t m_nAlphaFrom = 0, m_nAlphaTo = 0;
  float m_fAngleFrom = 0.0f, m_fAngleTo = 0.0f; // degrees
  RenderSettings m_Settings;

private:
  void ReadEmitterKeys(const char* pSystem, int32_t nIndex);
  void ReadLookKeys(const char* pSystem, int32_t nIndex);
  void ComputeRate();
  void ComputeBaseRate(int32_t nDensity, int32_t nRate);
  void ComputeFadeLine();
  int32_t PerSecondCount(int32_t s, int32_t nRate);
  int32_t PerMetreCount(int32_t nRate);
  void InitNew(Particle& p, int32_t s) const;
  int32_t SimulFps() const;

  int32_t m_nLiveCount = 0;
  float m_fBaseRate = 0.0f;  // particles per second after the density rule
  int32_t m_nDensitySeen = -1;
  int32_t m_anFadeCache[2] = {0, 0};
  float m_fFadeCacheModifier = 0.0f;
  float m_fFadeSlope = 0.0f, m_fFadeOffset = 0.0f;
  float m_fFade = 0.0f;
  int32_t m_nRateWhole = 0;
  float m_fRateFraction = 0.0f;
  float m_fFractionSum = 0.0f;
  Corvel::Mat4F m_Transform = Corvel::Mat4Identity();
  Corvel::Vec3F m_WorldPosition;
  Corvel::Vec3F m_PrevWorldPosition;
  Corvel::Vec3F m_ViewAxis;
};

} // namespace Vistra::Particles
