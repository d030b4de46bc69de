// The demo's road effect for drawing tests: a shader cache that loads
// "shaders/vistra/road.fx" from the demo pack once, and once more for each
// deferred pass's variant (its key's defines written in front).
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "Vistra/shader/reShader.h"
#include "Vistra/shader/reShaderCache.h"
#include "common/testDeferredDefines.h"
#include "common/testShaderCacheStub.h"

namespace TestRoads {

class RoadShaders final : public TestShaders::ShaderCacheStub
{
public:
  void GetShader(Corvel::RCPtr<Vistra::Shader>& out, Corvel::StrID name, const Vistra::ShaderKey& key,
                 bool) override
  {
    const bool bDeferred = key.PassBits == 2 || key.PassBits == 4;
    Corvel::RCPtr<Vistra::Shader>& slot = bDeferred ? m_Deferred[TestShaders::DefineLines(key)] : m_Shader;
    if (!slot) {
      std::ifstream in(std::string(VERDANO_SOURCE_DIR) + "/demo/packs/Packs/Boot/Base.qpk.d/shaders/vistra/road.fx");
      std::stringstream text;
      text << in.rdbuf();
      const std::string effect = (bDeferred ? TestShaders::DefineLines(key) : std::string()) + text.str();
      slot = new Vistra::Shader();
      slot->SetName(name);
      EXPECT_TRUE(slot->LoadEffect(key, name, effect.data(), uint32_t(effect.size()),
                                     bDeferred ? ++s_uSerial : 1, true));
    }
    out = slot;
  }

  Corvel::RCPtr<Vistra::Shader> m_Shader;
  std::map<std::string, Corvel::RCPtr<Vistra::Shader>> m_Deferred;
  static inline uint32_t s_uSerial = 7000; // one program per serial for the whole run
};

} // namespace TestRoads
