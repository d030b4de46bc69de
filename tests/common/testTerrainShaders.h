// The demo's terrain effects for drawing tests: a shader cache that loads
// the effect it is asked for ("shaders/vistra/terrain.fx", "water.fx",
// "terrainMisc.fx") from the demo pack once per define set, the key's
// defines written into the text as the real cache hands them to the
// compiler.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "Vistra/device/vdCoreDevice.h"
#include "Vistra/device/vdTracingDevice.h"
#include "Vistra/render/reBuffers.h"
#include "Vistra/render/reRenderDevice.h"
#include "Vistra/shader/reShader.h"
#include "Vistra/shader/reShaderCache.h"
#include "Vistra/shader/reShaderKey.h"
#include "Vistra/shader/reStandardParams.h"
#include "common/testShaderCacheStub.h"

namespace TestTerrain {

inline std::string TerrainEffectText(const std::string& path = "shaders/vistra/terrain.fx")
{
  std::ifstream in(std::string(VERDANO_SOURCE_DIR) + "/demo/packs/Packs/Boot/Base.qpk.d/" + path);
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
    const std::string path = name.IsEmpty() ? "shaders/vistra/terrain.fx" : name.c_str();
    Corvel::RCPtr<Vistra::Shader>& p = m_Shaders[path == "shaders/vistra/terrain.fx" ? defines : path + defines];
    if (!p) {
      std::string text;
      std::stringstream tokens(defines);
      for (std::string token; std::getline(tokens, token, '|');)
        if (!token.empty())
          text += "#define " + token + "\n";
      text += TerrainEffectText(path);
      p = new Vistra::Shader();
      p->SetName(name);
      EXPECT_TRUE(p->LoadEffect(key, name, text.data(), uint32_t(text.size()), 1, true)) << defines;
    }
    out = p;
  }

  std::map<std::string, Corvel::RCPtr<Vistra::Shader>> m_Shaders;
};

// A 64 x 64 null device under a tracer that the buffers, effects, the
// standard parameter block and the terrain shader cache all go through.
inline Vistra::vd3d::TracingDevice* StartTracedTerrainDevice(Vistra::StandardParams& block, TerrainShaders& shaders)
{
  Vistra::vd3d::DeviceConfig config;
  config.name = "test";
  Vistra::vd3d::D3DPRESENT_PARAMETERS params;
  params.BackBufferWidth = params.BackBufferHeight = 64;
  params.BackBufferFormat = Vistra::vd3d::D3DFMT_A8R8G8B8;
  auto* pTracer = new Vistra::vd3d::TracingDevice(new Vistra::vd3d::NullDevice(config, params), "test");
  pTracer->Inner().Release();
  Vistra::VertexBuffer::SetDevice(pTracer);
  Vistra::IndexBuffer::SetDevice(pTracer);
  Vistra::Shader::SetEffectDevice(pTracer);
  Vistra::Shader::SetStandardParamsBlock(&block);
  Vistra::SetShaderCache(&shaders);
  Vistra::RenderDevice::ClearResourceFailure();
  return pTracer;
}

// Undoes StartTracedTerrainDevice once the terrain scene is gone.
inline void StopTracedTerrainDevice(Vistra::vd3d::TracingDevice* pTracer, TerrainShaders& shaders)
{
  shaders.m_Shaders.clear();
  Vistra::SetShaderCache(nullptr);
  Vistra::Shader::SetStandardParamsBlock(nullptr);
  Vistra::Shader::SetEffectDevice(nullptr);
  Vistra::VertexBuffer::SetDevice(nullptr);
  Vistra::IndexBuffer::SetDevice(nullptr);
  pTracer->Release();
}

} // namespace TestTerrain
