// Shared test helper of the particle system: a fresh script state whose
// description functions answer from the Lua table `Systems`, the behaviour
// classes registered, a seeded random source, and teardown of the manager.
//
//   Describe(R"({ { name = "fog", behaviors = { { class = "ParticleEmitter" } } } })");
//
// A key's value may be Dyn(i) (dynamic, carrier value i) or a table of
// sub-keys ({ from = 10, to = 30 }).
#pragma once

#include <array>
#include <atomic>
#include <string>

#include "Pelgin/luaBase/luaTestState.h"
#include "Pelgin/luaLib/luaPoint.h"
#include "Pelgin/luaVars/luaVarsConfig.h"
#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/particles/parBehavior.h"
#include "Vistra/particles/parManager.h"
#include "Vistra/particles/parRenderObj.h"

// A carrier's nine values, readable from any thread.
class FakeCarrier final : public Vistra::Particles::IParamSource
{
public:
  int32_t GetDynamicValue(int32_t nIndex) const override { return m_anValues[size_t(nIndex)].load(); }
  void Set(int32_t nIndex, int32_t nValue) { m_anValues[size_t(nIndex)].store(nValue); }

private:
  std::array<std::atomic<int32_t>, 9> m_anValues{};
};

class ParticleScriptTest : public LuaStateTest
{
protected:
  void SetUp() override
  {
    LuaStateTest::SetUp();
    Pelgin::RegisterPointType(L);
    Run(kDescriptionFunctions);
    Vistra::Particles::RegisterBehaviors();
    Vistra::Particles::SeedRandom(7);
  }

  void TearDown() override
  {
    Vistra::Particles::DestroyManager();
    Pelgin::Var::config::Developer.value = false;
    Pelgin::Var::vistra::DistanceModifier.value = 100.0f;
    Pelgin::Var::vistra::ParticlesGameTime.value = 0;
    Pelgin::Var::vistra::SimulateParticles.value = 1;
    LuaStateTest::TearDown();
  }

  void Describe(const std::string& systems) { Run(("Systems = " + systems).c_str()); }

  // Loads the descriptions into a fresh or existing manager.
  Vistra::Particles::Manager& Load()
  {
    Vistra::Particles::Reload();
    return *Vistra::Particles::GetManager();
  }

  Vistra::Particles::RenderObj* Prototype(const char* pName)
  {
    return static_cast<Vistra::Particles::RenderObj*>(Load().GetPrototype(Corvel::StrID(pName)));
  }

  // A live instance of a loaded system with an identity transform.
  Vistra::Particles::RenderObj* PlaceAtOrigin(const char* pName)
  {
    auto* pInstance = static_cast<Vistra::Particles::RenderObj*>(
        Vistra::Particles::GetManager()->Place(Corvel::StrID(pName)));
    if (pInstance)
      pInstance->SetTransform(Corvel::Mat4Identity(), Corvel::Mat4Identity(), Corvel::Mat4Identity());
    return pInstance;
  }

  // Steps the instance once more (the next step number) at the time.
  static bool StepNext(Vistra::Particles::IRenderObj& instance, int32_t nTimeMs)
  {
    return instance.Step(instance.GetBaseStep() + instance.GetStepsDone() + 1, nTimeMs);
  }

  static constexpr const char* kDescriptionFunctions = R"(
    Systems = {}
    CleanupCalls = 0
    function Dyn(i) return { dynamic = true, index = i } end
    local function Find(name)
      for _, s in ipairs(Systems) do if s.name == name then return s end end
    end
    local function Value(name, b, key)
      return Find(name).behaviors[b][key]
    end
    function ParticleSystemGetCount() return #Systems end
    function ParticleSystemGetName(i) return Systems[i].name end
    function ParticleSystemGetNumBehaviors(name) return Find(name).count or #Find(name).behaviors end
    function ParticleSystemIsParamDynamic(name, b, key)
      local v = Value(name, b, key)
      return type(v) == "table" and v.dynamic == true
    end
    function ParticleSystemReadValue(name, b, key, sub)
      local v = Value(name, b, key)
      if type(v) ~= "table" then return v end
      if v.dynamic then return v.index end
      return v[sub]
    end
    function ParticleSystemCleanup() CleanupCalls = CleanupCalls + 1 end
  )";
};
