// The demo's box effect for pixel tests: a shader cache that hands out the
// plain and the instanced variant by the key's instance bits, and the
// material-kind hook that names it for every material.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "Vistra/shader/reShader.h"
#include "Vistra/shader/reShaderCache.h"
#include "common/testShaderCacheStub.h"

namespace TestBoxes {

inline std::string BoxEffectText()
{
  std::ifstream in(std::string(VERDANO_SOURCE_DIR) + "/demo/packs/Packs/Boot/Base.qpk.d/shaders/vistra/box.fx");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class BoxShaders final : public TestShaders::ShaderCacheStub
{
public:
  void GetShader(Corvel::RCPtr<Vistra::Shader>& out, Corvel::StrID name, const Vistra::ShaderKey& key,
                 bool) override
  {
    int i = (key.GeometryBits >> 24) ? 1 : 0;
    if (!m_Shaders[i]) {
      // The real cache compiles with the key's macros; loading from text takes them here.
      std::string text = (i ? "#define MAX_INST " + std::to_string((key.GeometryBits >> 24) + 1) + "\n" : "") +
                         BoxEffectText();
      m_Shaders[i] = new Vistra::Shader();
      m_Shaders[i]->SetName(name);
      EXPECT_TRUE(m_Shaders[i]->LoadEffect(key, name, text.data(), uint32_t(text.size()), 1 + i, true));
    }
    out = m_Shaders[i];
  }

  Corvel::RCPtr<Vistra::Shader> m_Shaders[2];
};

inline Corvel::StrID BoxKindEffect(Corvel::StrID, int, Vistra::ShaderKey&)
{
  return Corvel::StrID("shaders/vistra/box.fx");
}

} // namespace TestBoxes
