// Visual behaviours: how a particle looks over its life. Size curves,
// colour curves in packed HSV, opacity fades, spin, and the frame of the
// emitter's texture grid picked at birth or animated over life.
//
// Threads: InitParticle and UpdateParticle on the "Particles" thread under
// the particle render lock; Colorize's ValidateParams refreshes its colours
// on the "Lua" thread, so they and their HSV parts are relaxed atomics.
#pragma once

#include "Vistra/particles/parBehavior.h"

namespace Vistra::Particles {

// Texture animation modes of "anim_type".
enum AnimMode : int32_t { kAnimRandom = 0, kAnimCycle = 1, kAnimPingPong = 2, kAnimCycleOnce = 3 };
// "Cycle", "Ping-Pong", "Cycle Once"; anything else is random.
int32_t AnimModeOf(const char* pName);
// Frame n of a sweep up through the T frames and back down, period 2T.
int32_t PingPongFrame(uint32_t n, int32_t nFrames);

class Resize final : public Behavior
{
public:
  int32_t GetPhase() const override { return kPhaseBirthLife; }
  const char* GetClassName() const override { return "ParticleBehaviorResize"; }
  Behavior* Clone() const override { return CloneAs(*this); }
  void CopyFrom(const Behavior& src) override;
  void ReadParams(const char* pSystem, int32_t nIndex) override;
  void Prepare() override;
  void InitParticle(Particle& p, ParticleList& particles, Behavior* pCreator) override;
  void UpdateParticle(Particle& p, RenderObj& system) override;

  // Width [0] and height [1]; the height's keys count with non-square sizes only.
  float afStartMin[2] = {}, afStartMax[2] = {}; // metres
  float afMiddle[2] = {}, afEnd[2] = {};
  float afMiddlePoint[2] = {-1.0f, -1.0f}; // fraction of the lifetime; -1 none
  bool m_bNonSquare = false;

private:
  float SizeAt(const Particle& p, int32_t nDim) const;
};

class Colorize final : public Behavior
{
public:
  enum Type : int32_t { kStartOnly = 0, kToEnd = 1, kThroughMiddle = 2 };
  enum Slot : int32_t { kStartMin = 0, kStartMax = 1, kMiddle = 2, kEnd = 3, kSlots = 4 };

  int32_t GetPhase() const override { return kPhaseBirthLife; }
  const char* GetClassName() const override { return "ParticleBehaviorColorize"; }
  Behavior* Clone() const override { return CloneAs(*this); }
  void CopyFrom(const Behavior& src) override;
  void ReadParams(const char* pSystem, int32_t nIndex) override;
  void Prepare() override { SplitColors(); }
  bool ValidateParams() override;
  void InitParticle(Particle& p, ParticleList& particles, Behavior* pCreator) override;
  void UpdateParticle(Particle& p, RenderObj& system) override;
  // The packed HSV of the particle's colour at its age.
  uint32_t ColorAt(const Particle& p) const;

  DynamicInt m_aColor[kSlots]; // ARGB
  std::atomic<int32_t> m_anHue[kSlots] = {}, m_anSat[kSlots] = {}, m_anValue[kSlots] = {};
  int32_t m_nType = kStartOnly;
  float m_fMiddle = 0.0f; // fraction of the lifetime

private:
  void SplitColors();
};

class FadeInOut final : public Behavior
{
public:
  int32_t GetPhase() const override { return kPhaseBirthLife; }
  const char* GetClassName() const override { return "ParticleBehaviorFadeInOut"; }
  Behavior* Clone() const override { return CloneAs(*this); }
  void CopyFrom(const Behavior& src) override;
  void ReadParams(const char* pSystem, int32_t nIndex) override;
  void Prepare() override;
  void InitParticle(Particle& p, ParticleList& particles, Behavior* pCreator) override;
  void UpdateParticle(Particle& p, RenderObj& system) override;
  // The alpha at the age of a particle of the lifetime (steps).
  int32_t AlphaAt(int32_t nAge, int32_t nLifetime) const;

  float m_fFadeInTime = 0.0f, m_fFadeOutTime = 0.0f; // seconds
  int32_t m_nFadeInSteps = 0, m_nFadeOutSteps = 0, m_nTotalSteps = 0;
  int32_t m_nFadeInAlpha = 0, m_nFadeOutAlpha = 0, m_nAlphaDifference = 0;
};

class Rotate final : public Behavior
{
public:
  int32_t GetPhase() const override { return kPhaseBirthLife; }
  const char* GetClassName() const override { return "ParticleBehaviorRotate"; }
  Behavior* Clone() const override { return CloneAs(*this); }
  void CopyFrom(const Behavior& src) override;
  void ReadParams(const char* pSystem, int32_t nIndex) override;
  void Prepare() override;
  void InitParticle(Particle& p, ParticleList& particles, Behavior* pCreator) override;
  void UpdateParticle(Particle& p, RenderObj& system) override;

  // Turns per minute as read, degrees per second after Prepare.
  float m_fStartMin = 0.0f, m_fStartMax = 0.0f, m_fEndMin = 0.0f, m_fEndMax = 0.0f;
};

class TexturePickFrame final : public Behavior
{
public:
  int32_t GetPhase() const override { return kPhaseBirth; }
  const char* GetClassName() const override { return "ParticleBehaviorPickFrame"; }
  Behavior* Clone() const override { return CloneAs(*this); }
  void CopyFrom(const Behavior& src) override;
  void ReadParams(const char* pSystem, int32_t nIndex) override;
  void Prepare() override { m_uCounter = 0; }
  void InitParticle(Particle& p, ParticleList& particles, Behavior* pCreator) override;

  int32_t m_nMode = kAnimRandom;
  uint32_t m_uCounter = 0; // births so far
};

class TextureAnimate final : public Behavior
{
public:
  int32_t GetPhase() const override { return kPhaseLife; }
  const char* GetClassName() const override { return "ParticleBehaviorAnimate"; }
  Behavior* Clone() const override { return CloneAs(*this); }
  void CopyFrom(const Behavior& src) override;
  void ReadParams(const char* pSystem, int32_t nIndex) override;
  void UpdateParticle(Particle& p, RenderObj& system) override;

  int32_t m_nMode = kAnimRandom;
  uint32_t m_uFps = 0;
};

} // namespace Vistra::Particles
