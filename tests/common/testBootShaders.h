// A shader cache for drawing tests that loads any effect of the demo's boot
// pack by its name ("shaders/vistra/Skybox.fx"), once per define set, with
// the key's defines written into the text as the real cache hands them to
// the compiler.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "Vistra/shader/reShader.h"
#include "Vistra/shader/reShaderCache.h"
#include "Vistra/shader/reShaderKey.h"
#include "common/testShaderCacheStub.h"

namespace TestShaders {

class BootPackShaders final : public ShaderCacheStub
{
public:
  void GetShader(Corvel::RCPtr<Vistra::Shader>& out, Corvel::StrID name, const Vistra::ShaderKey& key,
                 bool) override
  {
    const std::string defines = Vistra::FormatShaderDefines(key);
    Corvel::RCPtr<Vistra::Shader>& p = m_Shaders[std::string(name.c_str()) + defines];
    if (!p) {
      std::string text;
      std::stringstream tokens(defines);
      for (std::string token; std::getline(tokens, token, '|');)
        if (!token.empty())
          text += "#define " + token + "\n";
      std::ifstream in(std::string(VERDANO_SOURCE_DIR) + "/demo/packs/Packs/Boot/Base.qpk.d/" + name.c_str());
      std::stringstream file;
      file << in.rdbuf();
      text += file.str();
      p = new Vistra::Shader();
      p->SetName(name);
      EXPECT_TRUE(p->LoadEffect(key, name, text.data(), uint32_t(text.size()), 1, true)) << name.c_str() << defines;
    }
    ++m_nRequests;
    out = p;
  }

  std::map<std::string, Corvel::RCPtr<Vistra::Shader>> m_Shaders;
  int32_t m_nRequests = 0;
};

} // namespace TestShaders
