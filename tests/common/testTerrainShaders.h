// The demo's terrain effect for drawing tests: a shader cache that loads
// "shaders/vistra/terrain.fx" from the demo pack once per define set, the
// key's defines written into the text as the real cache hands them to the
// compiler.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "Vistra/shader/reShader.h"
#include "Vistra/shader/reShaderKey.h"
#include "common/testShaderCacheStub.h"

namespace TestTerrain {

inline std::string TerrainEffectText()
{
  std::ifstream in(std::string(VERDANO_SOURCE_DIR) + "/demo/packs/Packs/Boot/Base.qpk.d/shaders/vistra/terrain.fx");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class TerrainShaders final : public TestShaders::ShaderCacheStub
{
public:
  void GetShader(Corvel::RCPtr<Vistra::Shader>& out, Corvel::StrID name, const Vistra::ShaderKey& key,
                 bool) override
  {
    const std::string defines = Vistra::FormatShaderDefines(key);
    Corvel::RCPtr<Vistra::Shader>& p = m_Shaders[defines];
    if (!p) {
      std::string text;
      std::stringstream tokens(defines);
      for (std::string token; std::getline(tokens, token, '|');)
        if (!token.empty())
          text += "#define " + token + "\n";
      text += TerrainEffectText();
      p = new Vistra::Shader();
      p->SetName(name);
      EXPECT_TRUE(p->LoadEffect(key, name, text.data(), uint32_t(text.size()), 1, true)) << defines;
    }
    out = p;
  }

  std::map<std::string, Corvel::RCPtr<Vistra::Shader>> m_Shaders;
};

} // namespace TestTerrain
