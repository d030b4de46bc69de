// Scene parameters: the table of 74 slots and their timed transitions.
#include "Vistra/frame/frSceneParams.h"

#include <cmath>
#include <cstring>
#include <string_view>
#include <unordered_map>

#include "Vistra/frame/frViewsLayout.h"

namespace Pelgin {

namespace {

// Decides which parameter class the constructor makes for a slot, and with it how nDefault is
// read.
enum class Kind { Value, Color, Vector };

struct SlotDef
{
  const char* pName;
  Kind kind;
  // As a colour, -1 is 0xFFFFFFFF, with all four channels at 255. For a vector it is only the
  // element count; the table holds no starting values for the elements.
  int32_t nDefault; // the value, the ARGB colour or the vector's size
};

// "FarZ" is read in hundredths of a metre like the other distances, so its
// default is 50000: a 500 m far plane. Written as 500 it would leave a
// fresh view a 5 m far plane that hides the whole world.
const SlotDef s_Slots[SceneParams::kParamCount] = {
    {"FogStart", Kind::Value, 50},           {"FogDensity", Kind::Value, 150},
    {"FogStart2", Kind::Value, 50},          {"FogEnd2", Kind::Value, 200},
    {"FarZ", Kind::Value, 50000},            {"ShadowDarkness", Kind::Value, 50},
    {"ShadowRange", Kind::Value, 30000},     {"SunWidth", Kind::Value, 0},
    {"SunHeight", Kind::Value, 70000},       {"CloudsStrength", Kind::Value, 0},
    {"CloudsSpeed", Kind::Value, 0},         {"SunBeamsStrength", Kind::Value, 70},
    {"SunBeamsWidth", Kind::Value, 0},       {"SunBeamsHeight", Kind::Value, 45000},
    {"HeightFogStart", Kind::Value, 0},      {"HeightFogEnd", Kind::Value, 100},
    {"HeightFogDensity", Kind::Value, 50},   {"SkyFogStart", Kind::Value, 0},
    {"SkyFogEnd", Kind::Value, 0},           {"PostProc", Kind::Vector, 4},
    {"SSAO", Kind::Vector, 4},               {"HFAOStrength", Kind::Value, 0},
    {"HFAORadius", Kind::Value, 0},          {"Bloom", Kind::Vector, 12},
    {"DebugConst", Kind::Vector, 4},         {"FogColor", Kind::Color, -1},
    {"FogColor2", Kind::Color, -1},          {"SunColor", Kind::Color, -1},
    {"SunBackColor", Kind::Color, -1},       {"SkyColor", Kind::Color, -1},
    {"HeightFogColor", Kind::Color, -1},     {"WaterReflectionColor", Kind::Color, -1},
    {"WaterSpecularColor", Kind::Color, -1}, {"Env1Color", Kind::Color, 0},
    {"Env2Color", Kind::Color, 0},           {"SSS", Kind::Value, 100},
    {"Rim", Kind::Value, 100},               {"EyeSpec", Kind::Value, 50},
    {"Env", Kind::Value, 10},                {"UnitModifier1", Kind::Color, 0},
    {"UnitModifier2", Kind::Color, 0},       {"Gain", Kind::Color, 0x00808080},
    {"Lift", Kind::Color, 0x00808080},       {"Gamma", Kind::Color, 0x00808080},
    {"DiffuseDesat", Kind::Color, 0x00808080}, {"FadeDecorTiny", Kind::Value, 100},
    {"FadeDecorSmall", Kind::Value, 100},    {"FadeDecor", Kind::Value, 100},
    {"FadeDecorBig", Kind::Value, 100},      {"FadeDecorLarge", Kind::Value, 100},
    {"FadeStructure", Kind::Value, 100},     {"FadeUnit", Kind::Value, 100},
    {"FadeUnitBig", Kind::Value, 100},       {"NearFocusDistance", Kind::Value, 0},
    {"FarFocusDistance", Kind::Value, 0},    {"NearDefocusDistance", Kind::Value, 0},
    {"NearDefocusStrength", Kind::Value, 0}, {"FarDefocusDistance", Kind::Value, 0},
    {"FarDefocusStrength", Kind::Value, 0},  {"ReverbDryLevel", Kind::Value, 0},
    {"ReverbRoom", Kind::Value, -10000},     {"ReverbRoomHF", Kind::Value, -10000},
    {"ReverbRoomRolloffFactor", Kind::Value, 0}, {"ReverbDecayTime", Kind::Value, 100},
    {"ReverbDecayHFRatio", Kind::Value, 10}, {"ReverbReflectionsLevel", Kind::Value, -10000},
    {"ReverbReflectionsDelay", Kind::Value, 0}, {"ReverbReverbLevel", Kind::Value, -10000},
    {"ReverbReverbDelay", Kind::Value, 0},   {"ReverbDiffusion", Kind::Value, 0},
    {"ReverbDensity", Kind::Value, 0},       {"ReverbHFReference", Kind::Value, 5000},
    {"ReverbRoomLF", Kind::Value, -10000},   {"ReverbLFReference", Kind::Value, 250},
};

// Names are matched by their exact text, so that names scripts make up are
// never interned.
const std::unordered_map<std::string_view, int>& SlotIndex()
{
  // Built once, on first use. The keys only view the literals in s_Slots, which live as long as
  // the program. Names must be unique: emplace keeps the first of two equal ones, leaving the
  // later slot out of reach by name.
  static const std::unordered_map<std::string_view, int> s_Index = [] {
    std::unordered_map<std::string_view, int> index;
    for (int i = 0; i < SceneParams::kParamCount; ++i)
      index.emplace(s_Slots[i].pName, i);
    return index;
  }();
  return s_Index;
}

SceneParams::SceneParamRamp Jump(int32_t nValue)
{
  // Equal start and end times mark a constant, which Get answers without looking at the time.
  return {nValue, nValue, 0, 0};
}

} // namespace

// Linear between the two values and held at either end. From 100 to 200 over 1000..3000, time 1500
// gives 100 + 100 * 500 / 2000 = 125, and time 5000 gives 200.
int32_t SceneParams::SceneParamRamp::Get(int32_t nTime) const
{
  if (nStartTime == nEndTime)
    return nFrom;
  // Clamped in this order, so a ramp that ends before it starts stays at its target.
  int64_t t = nTime < nStartTime ? nStartTime : nTime;
  // When the end has wrapped below the start, t always lands on the end here, so the fraction is
  // exactly 1 and the result is nTo.
  if (t > nEndTime)
    t = nEndTime;
  // Spans near 2^32 would overflow a 64-bit product of the extremes.
  __int128 nSpan = int64_t(nEndTime) - nStartTime;
  // The division truncates, so the value moves in whole steps: 0 to 10 over 1000 ms is still 5 at
  // 550. The span cannot be 0, as equal times returned above.
  return int32_t(nFrom + (__int128(nTo) - nFrom) * (t - nStartTime) / nSpan);
}

void SceneParams::SceneParamRamp::Set(int32_t nValue, int32_t nNow, int32_t nDuration)
{
  // Must be the first assignment, since Get still needs the old target and times. Starting from
  // the current value avoids a visible jump: a ramp from 0 to 100 interrupted halfway goes on from
  // 50. A duration of 0 takes the new value at once.
  nFrom = nDuration == 0 ? nValue : Get(nNow);
  nTo = nValue;
  nStartTime = nNow;
  // Added as unsigned because signed overflow is undefined; a sum past the largest int32_t wraps
  // to a negative end, which Get treats as already finished.
  nEndTime = int32_t(uint32_t(nNow) + uint32_t(nDuration));
}

// Kinds without a colour leave the output as the caller set it, so callers should initialise it
// first.
void SceneParams::SceneParam::GetColor(int32_t, float*, bool) const
{
}

class SceneParams::SceneValueParam final : public SceneParam
{
public:
  SceneValueParam(const char* pName, int32_t nDefault) : SceneParam(pName), m_Ramp(Jump(nDefault)) {}
  int32_t Set(int32_t, int32_t nValue, int32_t nNow, int32_t nDuration) override
  {
    m_Ramp.Set(nValue, nNow, nDuration);
    // The value at nNow, where the transition starts, not the target; the two agree when the
    // duration is 0.
    return m_Ramp.nFrom;
  }
  int32_t Get(int32_t, int32_t nNow) const override { return m_Ramp.Get(nNow); }
  void CopyFrom(const SceneParam& other) override
  {
    // A parameter of another kind is ignored. The whole ramp is copied with its times, so a
    // transition under way continues in the copy.
    if (auto* p = dynamic_cast<const SceneValueParam*>(&other))
      m_Ramp = p->m_Ramp;
  }

private:
  SceneParamRamp m_Ramp;
};

class SceneParams::SceneColorParam final : public SceneParam
{
public:
  SceneColorParam(const char* pName, uint32_t uDefault);
  int32_t Set(int32_t, int32_t nValue, int32_t nNow, int32_t nDuration) override;
  int32_t Get(int32_t, int32_t nNow) const override;
  void GetColor(int32_t nNow, float* pOut, bool bLinear) const override;
  void CopyFrom(const SceneParam& other) override
  {
    if (auto* p = dynamic_cast<const SceneColorParam*>(&other))
      std::memcpy(m_Channels, p->m_Channels, sizeof(m_Channels));
  }

private:
  static constexpr int kShift[4] = {16, 8, 0, 24}; // R, G, B, A within ARGB
  // One ramp per channel, since interpolating the packed number would carry from one channel into
  // the next.
  SceneParamRamp m_Channels[4];
};

SceneParams::SceneColorParam::SceneColorParam(const char* pName, uint32_t uDefault) : SceneParam(pName)
{
  // The default 0x00808080 splits into 128 for red, green and blue and 0 for alpha.
  for (int i = 0; i < 4; ++i)
    m_Channels[i] = Jump(int32_t((uDefault >> kShift[i]) & 0xff));
}

int32_t SceneParams::SceneColorParam::Set(int32_t, int32_t nValue, int32_t nNow, int32_t nDuration)
{
  // Shifted as unsigned so that colours with the top bit set split cleanly: -1 gives 255 in each
  // channel.
  for (int i = 0; i < 4; ++i)
    m_Channels[i].Set(int32_t((uint32_t(nValue) >> kShift[i]) & 0xff), nNow, nDuration);
  return Get(0, nNow);
}

int32_t SceneParams::SceneColorParam::Get(int32_t, int32_t nNow) const
{
  uint32_t uColour = 0;
  for (int i = 0; i < 4; ++i)
    uColour |= (uint32_t(m_Channels[i].Get(nNow)) & 0xff) << kShift[i];
  return int32_t(uColour);
}

// Interpolates in floating point instead of using the ramp's whole-number Get, so slow fades do
// not step: halfway from 100 to 101 this works with 100.5 where Get answers 100. The output order
// is R, G, B, A, as in kShift.
void SceneParams::SceneColorParam::GetColor(int32_t nNow, float* pOut, bool bLinear) const
{
  for (int i = 0; i < 4; ++i) {
    const SceneParamRamp& r = m_Channels[i];
    float fValue = float(r.nFrom);
    // Skipping constant channels also avoids dividing by a zero span.
    if (r.nStartTime != r.nEndTime) {
      int32_t t = nNow < r.nStartTime ? r.nStartTime : nNow;
      t = t > r.nEndTime ? r.nEndTime : t;
      fValue += float(r.nTo - r.nFrom) * float(t - r.nStartTime) / float(r.nEndTime - r.nStartTime);
    }
    fValue *= 0.003921569f;
    // The 2.2 power applies to all four components, alpha included: a byte of 128 is 0.502 as it
    // stands and about 0.22 when linear.
    pOut[i] = bLinear ? std::pow(fValue, 2.2f) : fValue;
  }
}

class SceneParams::SceneVectorParam final : public SceneParam
{
public:
  SceneVectorParam(const char* pName, int32_t nSize) : SceneParam(pName), m_nSize(nSize), m_Ramps(new SceneParamRamp[nSize]) {}
  int32_t Set(int32_t nIndex, int32_t nValue, int32_t nNow, int32_t nDuration) override
  {
    // A bad index changes nothing and answers the element count instead of a value; Get answers 0
    // for such an index.
    if (nIndex < 0 || nIndex >= m_nSize)
      return m_nSize;
    m_Ramps[nIndex].Set(nValue, nNow, nDuration);
    return m_Ramps[nIndex].nFrom;
  }
  int32_t Get(int32_t nIndex, int32_t nNow) const override
  {
    return nIndex < 0 || nIndex >= m_nSize ? 0 : m_Ramps[nIndex].Get(nNow);
  }
  void CopyFrom(const SceneParam& other) override
  {
    auto* p = dynamic_cast<const SceneVectorParam*>(&other);
    // The sizes must match because the copy runs over this vector's length in both arrays.
    if (p && p->m_nSize == m_nSize)
      std::copy(p->m_Ramps.get(), p->m_Ramps.get() + m_nSize, m_Ramps.get());
  }

private:
  int32_t m_nSize;
  std::unique_ptr<SceneParamRamp[]> m_Ramps;
};

SceneParams::SceneParams()
{
  // Slot i must describe s_Slots[i], because FindSlot answers positions in that table.
  for (int i = 0; i < kParamCount; ++i) {
    const SlotDef& def = s_Slots[i];
    if (def.kind == Kind::Value)
      m_Params[i] = std::make_unique<SceneValueParam>(def.pName, def.nDefault);
    else if (def.kind == Kind::Color)
      m_Params[i] = std::make_unique<SceneColorParam>(def.pName, uint32_t(def.nDefault));
    else
      m_Params[i] = std::make_unique<SceneVectorParam>(def.pName, def.nDefault);
  }
}

SceneParams::~SceneParams() = default;

int SceneParams::FindSlot(const char* pName)
{
  // A string_view must not be built from null, so this check comes before the lookup. The match is
  // case-sensitive.
  if (!pName)
    return -1;
  auto it = SlotIndex().find(pName);
  return it == SlotIndex().end() ? -1 : it->second;
}

SceneParams::SceneParam* SceneParams::GetSlot(int nSlot) const
{
  // Accepts FindSlot's -1 and answers null for it, so the two can be chained. The set keeps
  // ownership of the parameter.
  return nSlot >= 0 && nSlot < kParamCount ? m_Params[nSlot].get() : nullptr;
}

void SceneParams::SetParam(const char* pName, int32_t nIndex, int32_t nValue, int32_t nNow, int32_t nDuration)
{
  // Unknown names are silently ignored. No lock is taken here, so the caller should hold m_Lock if
  // other threads use the set.
  if (SceneParam* pParam = GetSlot(FindSlot(pName)))
    pParam->Set(nIndex, nValue, nNow, nDuration);
}

int32_t SceneParams::GetParam(const char* pName, int32_t nIndex, int32_t nNow) const
{
  SceneParam* pParam = GetSlot(FindSlot(pName));
  // An unknown name gives 0, which cannot be told from a parameter that is really 0.
  return pParam ? pParam->Get(nIndex, nNow) : 0;
}

void SceneParams::CopyFrom(SceneParams& source)
{
  std::lock_guard<std::recursive_mutex> mine(m_Lock);
  // Both sets stay locked for the whole loop, so the copy shows the source at one moment. The
  // recursive mutex also lets a set be copied onto itself.
  std::lock_guard<std::recursive_mutex> theirs(source.m_Lock);
  // Pairing by position works because all sets are built from the same table, so kinds and vector
  // sizes agree.
  for (int i = 0; i < kParamCount; ++i)
    m_Params[i]->CopyFrom(*source.m_Params[i]);
}

SceneParams* SceneParams::LockCurrent(int32_t nView)
{
  ViewsLayout* pLayout = g_pViewsLayout;
  if (!pLayout)
    return nullptr;
  SceneParams& set = pLayout->GetSceneParams(nView);
  // The set is handed out locked and the caller must unlock m_Lock when done. After a null result
  // nothing is locked.
  set.m_Lock.lock();
  return &set;
}

} // namespace Pelgin
