// Shaders of the deferred light tests: boxes by their effect in their
// forward passes, and everything else (the boxes' G-buffer, shading and
// shadow variants, the light and composition effects) from the boot pack
// with the key's defines written in front as the engine's cache hands them
// to the compiler.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "common/testBoxShaders.h"
#include "common/testDeferredDefines.h"
#include "common/gl/testBootPackShaders.h"
#include "Vistra/shader/reShader.h"
#include "Vistra/shader/reShaderKey.h"

namespace Verdano::Test {

class DeferredLightShaders final : public TestShaders::ShaderCacheStub
{
public:
  void GetShader(Corvel::RCPtr<Vistra::Shader>& out, Corvel::StrID name, const Vistra::ShaderKey& key,
                 bool bCreate) override
  {
    std::string file = name.c_str();
    if (file == "shaders/vistra/box.fx" && !(key.PassBits & 0x6)) {
      boxes.GetShader(out, name, key, bCreate);
      return;
    }
    std::string text = TestShaders::DefineLines(key) + BootPackText(file);
    out = new Vistra::Shader();
    out->SetName(name);
    EXPECT_TRUE(out->LoadEffect(key, name, text.data(), uint32_t(text.size()), ++serial, true)) << file;
  }
  TestBoxes::BoxShaders boxes;
  static inline uint32_t serial = 1000; // one program per serial for the whole run
};

} // namespace Verdano::Test
