// Shaders over the recorder: a tracing device over the null device as the
// effect device, a standard parameter block, and effects made from text.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "Vistra/device/vdCoreDevice.h"
#include "Vistra/device/vdDirect3D.h"
#include "Vistra/device/vdTracingDevice.h"
#include "Vistra/shader/reShader.h"

class ShaderDeviceTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    Vistra::vd3d::DeviceConfig config;
    config.name = "test";
    Vistra::vd3d::D3DPRESENT_PARAMETERS params;
    params.BackBufferWidth = params.BackBufferHeight = 64;
    params.BackBufferFormat = Vistra::vd3d::D3DFMT_A8R8G8B8;
    m_pTracer = new Vistra::vd3d::TracingDevice(new Vistra::vd3d::NullDevice(config, params), "test");
    m_pTracer->Inner().Release(); // the tracer holds the only reference
    Vistra::Shader::SetEffectDevice(m_pTracer);
    Vistra::Shader::SetStandardParamsBlock(&m_Block);
  }
  void TearDown() override
  {
    Vistra::Shader::SetStandardParamsBlock(nullptr);
    Vistra::Shader::SetEffectDevice(nullptr);
    Vistra::Shader::SetTextureHooks(nullptr, nullptr, nullptr);
    m_pTracer->Release();
  }
  // A shader with the effect of the text (which must load).
  Corvel::RCPtr<Vistra::Shader> Make(const std::string& text, const Vistra::ShaderKey& key = {})
  {
    Corvel::RCPtr<Vistra::Shader> p = new Vistra::Shader();
    p->SetName(Corvel::StrID("shaders/vistra/test.fx"));
    EXPECT_TRUE(p->LoadEffect(key, p->GetName(), text.data(), uint32_t(text.size()), 7, false));
    return p;
  }
  // Trace lines since the last call that contain the needle.
  size_t Count(const std::string& needle)
  {
    size_t n = 0;
    const std::string& text = m_pTracer->Text();
    for (size_t pos = text.find(needle, m_uSeen); pos != std::string::npos; pos = text.find(needle, pos + 1))
      ++n;
    return n;
  }
  void Mark() { m_uSeen = m_pTracer->Text().size(); }
  Vistra::vd3d::D3DXVECTOR4 Vector(Vistra::Shader& s, const char* pName)
  {
    Vistra::vd3d::D3DXVECTOR4 v;
    EXPECT_EQ(s.GetEffect()->GetVector(pName, &v), Vistra::vd3d::S_OK) << pName;
    return v;
  }

  Vistra::vd3d::TracingDevice* m_pTracer = nullptr;
  Vistra::StandardParams m_Block;
  size_t m_uSeen = 0;
};
