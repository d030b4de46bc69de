// Scene parameters to standard shader parameters, once per built frame.
#include "Vistra/frame/frFrameParams.h"

#include <cmath>
#include <mutex>

#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/device/vdMatrix.h"
#include "Vistra/frame/frCamera.h"
#include "Vistra/frame/frSceneParams.h"
#include "Vistra/shader/reStandardParams.h"

namespace Vistra {

using Corvel::Vec4F;
using Pelgin::SceneParams;
namespace Var = Pelgin::Var::vistra;

namespace {

// The slots the step reads, found once by name.
enum ParamSlot : int
{
  kFogStart, kFogStart2, kFogEnd2, kFarZ, kFogDensity, kShadowRange, kFogColor, kFogColor2, kHeightFogColor,
  kHeightFogDensity, kWaterReflectionColor, kWaterSpecularColor, kSkyFogStart, kSkyFogEnd, kPostProc, kBloom,
  kSSAO, kDiffuseDesat, kSSS, kRim, kEyeSpec, kEnv, kUnitModifier1, kUnitModifier2, kLift, kGain, kGamma,
  kSunColor, kSunBackColor, kSkyColor, kSunWidth, kSunHeight, kSunBeamsWidth, kSunBeamsHeight, kSunBeamsStrength,
  kHFAOStrength, kHFAORadius, kSlotCount
};

// Must stay in the order of ParamSlot, since the lookup table is filled and read by the same
// index. Each name must also exist among the scene parameters: FindSlot answers -1 for an unknown
// one, GetSlot then answers null, and Reader uses that pointer directly.
const char* const kSlotNames[kSlotCount] = {
  "FogStart", "FogStart2", "FogEnd2", "FarZ", "FogDensity", "ShadowRange", "FogColor", "FogColor2",
  "HeightFogColor", "HeightFogDensity", "WaterReflectionColor", "WaterSpecularColor", "SkyFogStart", "SkyFogEnd",
  "PostProc", "Bloom", "SSAO", "DiffuseDesat", "SSS", "Rim", "EyeSpec", "Env", "UnitModifier1", "UnitModifier2",
  "Lift", "Gain", "Gamma", "SunColor", "SunBackColor", "SkyColor", "SunWidth", "SunHeight", "SunBeamsWidth",
  "SunBeamsHeight", "SunBeamsStrength", "HFAOStrength", "HFAORadius"};

// Reads the scene parameters at one time.
class Reader
{
public:
  // Keeps a reference, so the set must outlive the reader. The one time given here makes all
  // values of a step belong to the same moment of their transitions.
  Reader(const SceneParams& sp, int32_t nTime) : m_Sp(sp), m_nTime(nTime) {}
  // Value and colour slots ignore nIndex; a vector answers 0 for an index outside its size.
  int32_t V(int nSlot, int nIndex = 0) const { return m_Sp.GetSlot(Slot(nSlot))->Get(nIndex, m_nTime); }
  Vec4F Col(int nSlot, bool bLinear) const
  {
    // The base GetColor writes nothing, so a slot that is not a colour reads as zeros.
    float c[4] = {};
    m_Sp.GetSlot(Slot(nSlot))->GetColor(m_nTime, c, bLinear);
    return {c[0], c[1], c[2], c[3]};
  }
  // Four components of a vector parameter from the first, times the factor.
  Vec4F Vec4(int nSlot, int nFirst, float f) const
  {
    return {V(nSlot, nFirst) * f, V(nSlot, nFirst + 1) * f, V(nSlot, nFirst + 2) * f, V(nSlot, nFirst + 3) * f};
  }

private:
  static int Slot(int nSlot)
  {
    // The lookup by name runs once per process, on the first read. The result serves any scene
    // parameter set, because FindSlot is static and all sets share one slot order.
    static const auto s_Slots = [] {
      struct Table
      {
        int n[kSlotCount];
      } t;
      for (int i = 0; i < kSlotCount; ++i)
        t.n[i] = SceneParams::FindSlot(kSlotNames[i]);
      return t;
    }();
    return s_Slots.n[nSlot];
  }
  const SceneParams& m_Sp;
  int32_t m_nTime;
};

Vec4F Scale(const Vec4F& v, float f) { return {v.x * f, v.y * f, v.z * f, v.w * f}; }

void SetFog(const Reader& r, StandardParams& p, const FrameParamInputs& in)
{
  // Added to both ends of the second fog range, so the range moves with the water and keeps its
  // height: 50 and 200 over water at 10 become 60 and 210.
  float h = Var::HeightFogUseHorizonWater != 0 ? in.fHorizonWater : 0.0f;
  p.SetFloat(kScFogStart, float(r.V(kFogStart)) * float(Var::FogStartModifier) * 0.01f);
  p.SetFloat(kScFogStart2, float(r.V(kFogStart2)) + h);
  p.SetFloat(kScFogEnd2, float(r.V(kFogEnd2)) + h);
  p.SetFloat(kScFarZ, float(r.V(kFarZ)) * 0.01f);
  p.SetFloat(kScFogDensity, float(r.V(kFogDensity)) * 0.001f);
  // Wraps every 8192 ms to stay a small fraction that a float holds precisely: 12288 ms gives 4096
  // / 8192 = 0.5.
  p.SetFloat(kScTime, float(in.nRealTime % 8192) / 8192.0f);
  Vec4F fog = r.Col(kFogColor, true);
  // The w component carries the water height, replacing the alpha that came with the fog colour.
  fog.w = in.fHorizonWater / 512.0f;
  p.SetVector(kVecFogColor, fog);
  p.SetVector(kVecFogColor2, r.Col(kFogColor2, true));
  Vec4F water = r.Col(kHeightFogColor, true);
  // Here w carries the fog density in place of the colour's alpha: 50 becomes 0.01.
  water.w = float(r.V(kHeightFogDensity)) * 0.0002f;
  p.SetVector(kVecWaterFogColor, water);
  p.SetVector(kVecWaterReflectionColor, r.Col(kWaterReflectionColor, true));
  p.SetVector(kVecWaterSpecularColor, r.Col(kWaterSpecularColor, true));
  float s = float(r.V(kSkyFogStart)) * 0.01f, e = float(r.V(kSkyFogEnd)) * 0.01f;
  // The end is kept at least 0.01 past the start, so the range has a width even when both
  // parameters are 0, which gives {0, 0.01}.
  p.SetVector(kVecSkyFog, {s, s + 0.01f > e ? s + 0.01f : e, 0.0f, 0.0f});
}

void SetShadowRange(const Reader& r, StandardParams& p, const FrameParamInputs& in, FrameParamResults& out)
{
  // With a modifier of 100, a parameter of 30000 gives 300 m.
  float fRange = float(r.V(kShadowRange)) * float(int32_t(Var::ShadowRangeModifier)) * 0.0001f;
  // The range read here is the one stored before this call, as the new one is only set below. The
  // override therefore needs a positive range from earlier; after a stored 0, the first call takes
  // the scene's own range. The override is in whole metres and skips the scaling above.
  if (p.GetFloat(kScShadowmapRange) > 0.0f && Var::ShadowRangeOverride != 0)
    fRange = float(int32_t(Var::ShadowRangeOverride));
  // Comes after the override so that switching shadows off wins over it.
  if (!in.bShadowmap)
    fRange = 0.0f;
  p.SetFloat(kScShadowmapRange, fRange);
  if (fRange > 0.0f) {
    out.fShadowRange = fRange;
    out.fShadowRangeSq = fRange * fRange;
  } else {
    // The square is set by hand to a negative number. Multiplying would give +1e14, and a squared
    // distance could then count as inside the range; none can be below a negative limit.
    out.fShadowRange = -10000000.0f;
    out.fShadowRangeSq = -1e14f;
  }
}

void SetPostProcessing(const Reader& r, StandardParams& p)
{
  p.SetVector(kVecPostProcBlurDesat, {r.V(kPostProc, 0) * 0.01f, r.V(kPostProc, 1) * 0.01f,
                                      float(r.V(kPostProc, 2)), r.V(kPostProc, 3) * 0.001f});
  // The twelve bloom values are three groups of four: 0 to 3 and 4 to 7 are percentages, 8 to 11
  // are colour bytes, where 255 becomes 1.
  p.SetVector(kVecPostProcBloom, r.Vec4(kBloom, 0, 0.01f));
  p.SetVector(kVecPostProcBloomScene, r.Vec4(kBloom, 4, 0.01f));
  p.SetVector(kVecPostProcBloomColor, r.Vec4(kBloom, 8, 1.0f / 255.0f));
  // The first two components come from the variables, so elements 0 and 1 of the SSAO parameter
  // have no effect here.
  p.SetVector(kVecPostProcSSAOParams, {float(int32_t(Var::SSAODepthScale)) * 0.001f,
                                       float(int32_t(Var::SSAORadius)) * 0.001f, r.V(kSSAO, 2) * 0.01f,
                                       r.V(kSSAO, 3) * 0.001f});
  Vec4F d = r.Col(kDiffuseDesat, false);
  // Spreads 0..1 over -1..1. A byte of 128 lands at about 0.004, close to neutral, and a byte of 0
  // at -1.
  p.SetVector(kVecDiffuseDesat, {2 * d.x - 1, 2 * d.y - 1, 2 * d.z - 1, 2 * d.w - 1});
  p.SetVector(kVecMatParams, {r.V(kSSS) * 0.01f, r.V(kRim) * 0.01f, r.V(kEyeSpec) * 0.01f, r.V(kEnv) * 0.01f});
  p.SetVector(kVecUnitModifier1, r.Col(kUnitModifier1, true));
  p.SetVector(kVecUnitModifier2, r.Col(kUnitModifier2, true));
}

// Lift, gain and gamma; answers the gamma colour for the clear colour.
Vec4F SetGrading(const Reader& r, StandardParams& p, float ob)
{
  // The byte 128 as GetColor returns it, so a lift channel of 0x80 comes out as practically 0; the
  // full span is about -0.05 to +0.05.
  constexpr float kMid = 128.0f / 255.0f;
  Vec4F l = r.Col(kLift, false);
  p.SetVector(kVecLift, {(l.x - kMid) * 0.1f, (l.y - kMid) * 0.1f, (l.z - kMid) * 0.1f, (l.w - kMid) * 0.1f});
  Vec4F g = r.Col(kGain, false);
  // Colour channels go in as square roots while w stays linear: a byte of 128 gives 8 * 0.502 =
  // 4.016, stored as about 2.004.
  p.SetVector(kVecGainNoOverbright, {std::sqrt(8 * g.x), std::sqrt(8 * g.y), std::sqrt(8 * g.z), 8 * g.w});
  // Divides by the same overbright factor that SetSun multiplies the light colours by, so both
  // must get the same value, and it must not be 0.
  p.SetVector(kVecGain, Scale(g, 8.0f / ob));
  Vec4F c = r.Col(kGamma, false);
  // The added 0.5 keeps the divisor above 0 for channels in 0..1. A byte of 128 gives about 0.454,
  // nearly 1 / 2.2; a channel of 0 gives 0.909 and a channel of 1 gives 0.303.
  auto gamma = [](float f) { return (1.0f / (f + 0.5f)) / 2.2f; };
  p.SetVector(kVecGamma, {gamma(c.x), gamma(c.y), gamma(c.z), gamma(c.w)});
  // The raw colour, not the exponents just stored, because ClearColour builds its own exponent
  // without the 2.2.
  return c;
}

void SetSun(const Reader& r, StandardParams& p, const FrameParamInputs& in, float ob)
{
  float fSkylight = ob * float(Var::SkylightRange);
  auto colour = [&](int nVector, int nSlot, int nDisable) {
    p.SetVector(nVector, nDisable != 0 ? Vec4F{} : Scale(r.Col(nSlot, true), fSkylight));
  };
  colour(kVecSunColor, kSunColor, Var::DisableSunColor);
  colour(kVecSunBackColor, kSunBackColor, Var::DisableBackColor);
  colour(kVecSkyColor, kSkyColor, Var::DisableSkyColor);
  // Reads back what the three calls above stored, so they must run first, and a disabled colour
  // counts as 0 in the differences.
  const Vec4F sun = p.Vectors[kVecSunColor], back = p.Vectors[kVecSunBackColor], sky = p.Vectors[kVecSkyColor];
  // The sky's share is taken out of the sun colours without clamping, so a sky brighter than the
  // sun gives negative components.
  p.SetVector(kVecSunRealColor, {sun.x - sky.x, sun.y - sky.y, sun.z - sky.z, sun.w - sky.w});
  p.SetVector(kVecSunRealBackColor, {back.x - sky.x, back.y - sky.y, back.z - sky.z, back.w - sky.w});
  // Jittered frames jitter the sun with the camera.
  float fSoft = float(int32_t(Var::ShadowSoftBS));
  Vec4F dir;
  p.SetVector(kVecSunDirWorld, DirectionFromAngles(dir, r.V(kSunWidth) * 0.001f + fSoft * in.fOffsetX,
                                                   r.V(kSunHeight) * 0.001f + fSoft * in.fOffsetY));
  // The beams get no camera offset, so they hold still while the sun direction is jittered.
  p.SetVector(kVecSunBeamsDirWorld,
              DirectionFromAngles(dir, r.V(kSunBeamsWidth) * 0.001f, r.V(kSunBeamsHeight) * 0.001f));
  // The camera-space directions depend on the world directions just set, so both are marked stale
  // here.
  p.StaleVectors[kVecSunDirCamera] = p.StaleVectors[kVecSunBeamsDirCamera] = 1;
  p.SetFloat(kScSunBeamsStrength, r.V(kSunBeamsStrength) * 0.01f);
}

uint32_t ClearColour(const Reader& r, const Vec4F& gamma)
{
  uint32_t uColour = uint32_t(int32_t(Var::ClearColor));
  if (Var::UseClearColor == 0) {
    Vec4F f = r.Col(kFogColor, false);
    // Truncates to a whole byte, 0.5 with a neutral gamma giving 127, and the mask keeps a channel
    // from spilling into its neighbour.
    auto channel = [](float v, float c) { return uint32_t(int32_t(std::pow(v, 1.0f / (c + 0.5f)) * 255.0f)) & 0xff; };
    uColour = channel(f.x, gamma.x) << 16 | channel(f.y, gamma.y) << 8 | channel(f.z, gamma.z);
  }
  // Element 4 is the first of the scene bloom group. Whole-number arithmetic turns percent into a
  // byte: 50 gives 12750 / 100 = 127 and 100 gives 255.
  uint32_t uAlpha = uint32_t(r.V(kBloom, 4) * 255 / 100);
  return uAlpha << 24 | (uColour & 0xFFFFFF);
}

void SetWorld(const Reader& r, StandardParams& p, const FrameParamInputs& in)
{
  // Switched off, the vector is cleared so that values from an earlier frame do not linger.
  if (Var::EnablePostProcHFAO != 0)
    p.SetVector(kVecHfaoParams, {r.V(kHFAOStrength) * 0.01f, r.V(kHFAORadius) * 0.01f, 0.0f, 0.0f});
  else
    p.ClearVector(kVecHfaoParams);
  // Without a map the reciprocal sizes stay 0 rather than infinite.
  auto recip = [](int32_t n) { return n > 0 ? 1.0f / (float(n) * 0.01f) : 0.0f; };
  float fTop = float(int32_t(Var::WorldTop)), fBottom = float(int32_t(Var::WorldBottom));
  p.SetVector(kVecRecipWorldSize, {recip(in.nMapWidth), recip(in.nMapHeight), fTop * 0.01f, (fTop - fBottom) * 0.01f});
}

} // namespace

void SetupFrameParams(SceneParams& sp, StandardParams& p, const FrameParamInputs& in, FrameParamResults& out)
{
  // The mutex is recursive, so a thread that already holds this set, for instance through
  // LockCurrent, can still enter.
  std::lock_guard<std::recursive_mutex> lock(sp.m_Lock);
  Reader r(sp, in.nTime);
  float ob = float(int32_t(Var::LightOverbright)) * 0.01f;
  SetFog(r, p, in);
  SetShadowRange(r, p, in, out);
  SetPostProcessing(r, p);
  // Grading has to precede the clear colour, which needs the gamma returned here.
  Vec4F gamma = SetGrading(r, p, ob);
  SetSun(r, p, in, ob);
  out.uClearColor = ClearColour(r, gamma);
  SetWorld(r, p, in);
  if (in.pCamera) {
    // Same value as the shaders' far plane; the matrices are rebuilt only after it is in place.
    in.pCamera->m_fFarZ = float(r.V(kFarZ)) * 0.01f;
    in.pCamera->UpdateMatrices();
  }
  // A negative time means nothing is scheduled. It is reset even when there is no requester, so a
  // scheduled look-up change is acted on once and not repeated each frame.
  if (sp.m_nLookupTime >= 0 && in.nTime >= sp.m_nLookupTime) {
    if (in.pLut)
      in.pLut->RequestLutTexture(sp.m_LookupName.c_str());
    sp.m_nLookupTime = -1;
  }
  UpdateWind(p, uint32_t(Var::WindGameTime != 0 ? in.nClockGameTime : in.nRealTime));
}

} // namespace Vistra
