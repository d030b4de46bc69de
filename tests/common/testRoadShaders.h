// The demo's road effect for drawing tests: a shader cache that loads
// "shaders/vistra/road.fx" from the demo pack once.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "Vistra/shader/reShader.h"
#include "Vistra/shader/reShaderCache.h"
#include "common/testShaderCacheStub.h"

namespace TestRoads {

class RoadShaders final : public TestShaders::ShaderCacheStub
{
public:
  void GetShader(Corvel::RCPtr<Vistra::Shader>& out, Corvel::StrID name, const Vistra::ShaderKey& key,
                 bool) override
  {
    if (!m_Shader) {
      std::ifstream in(std::string(VERDANO_SOURCE_DIR) + "/demo/packs/Packs/Boot/Base.qpk.d/shaders/vistra/road.fx");
      std::stringstream text;
      text << in.rdbuf();
      const std::string effect = text.str();
      m_Shader = new Vistra::Shader();
      m_Shader->SetName(name);
      EXPECT_TRUE(m_Shader->LoadEffect(key, name, effect.data(), uint32_t(effect.size()), 1, true));
    }
    out = m_Shader;
  }

  Corvel::RCPtr<Vistra::Shader> m_Shader;
};

} // namespace TestRoads
