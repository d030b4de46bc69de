// Tests of the immediate renderer and what draws through it: the recorder
// device with the demo's gr.fx behind a shader cache.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/shader/reGr.h"
#include "Vistra/shader/reShaderCache.h"
#include "tests/Vistra/shader/reShaderFiles.h"
#include "tests/Vistra/shader/reShaderFixture.h"

namespace Vistra::Test {

inline std::string DemoShader(const char* pRel)
{
  std::ifstream in(std::string(VERDANO_SOURCE_DIR) + "/demo/packs/Packs/Boot/Base.qpk.d/shaders/vistra/" + pRel);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The immediate renderer on the recorder over the demo's gr.fx, through a
// shader cache on a scratch disk.
class GrTest : public ShaderDeviceTest, public ShaderDiskRoot
{
protected:
  void SetUp() override
  {
    ShaderDeviceTest::SetUp();
    Mount();
    for (const char* p : {"gr.fx", "common/fx_common.fxh", "ErrorShader.fx"})
      WriteFile(std::string("shaders/vistra/") + p, DemoShader(p));
    m_pCache = CreateShaderCache();
    m_pCache->Open("cache/shaders.qpk", 0);
    SetShaderCache(m_pCache.get());
    GrInit(m_pTracer);
  }
  void TearDown() override
  {
    GrDone();
    SetShaderCache(nullptr);
    m_pCache.reset();
    Pelgin::Var::vistra::Wireframe.Set(0);
    Unmount();
    ShaderDeviceTest::TearDown();
  }
  // Begins, appends n vertices, flushes; the draw records of the flush.
  size_t Draw(int nKind, int nVertices, const char* pExpect, int nFormat = 1, int nFlags = 0)
  {
    GrBegin(nKind, nFormat, nFlags);
    for (int i = 0; i < nVertices; ++i)
      GrVertex(float(i), 0.0f, 0.0f);
    Mark();
    GrFlush();
    return Count(pExpect);
  }

  std::unique_ptr<IShaderCache> m_pCache;
};

} // namespace Vistra::Test
