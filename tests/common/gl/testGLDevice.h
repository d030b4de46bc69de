// Pixel tests: the render device on Mesa's GL back end, with the shader and
// buffer globals pointed at it, its teardown, and the demo's own effect and
// data files read from the source tree.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>

#include "common/testGolden.h"
#include "common/testTargetReadBack.h"
#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/device/gl/vdGLDevice.h"
#include "Vistra/render/reBuffers.h"
#include "Vistra/render/reRenderDevice.h"
#include "Vistra/shader/reShader.h"
#include "Vistra/shader/reStandardParams.h"

namespace Verdano::Test {

// Reads a file of the demo's boot pack ("shaders/vistra/model.fx") into
// text; false when it cannot be read.
inline bool ReadBootPackFile(const std::string& path, std::string& text)
{
  std::ifstream in(std::string(VERDANO_SOURCE_DIR) + "/demo/packs/Packs/Boot/Base.qpk.d/" + path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  text = s.str();
  return bool(in);
}

// The same file's text, empty when it cannot be read.
inline std::string BootPackText(const std::string& path)
{
  std::string text;
  ReadBootPackFile(path, text);
  return text;
}

// Makes a uWidth x uHeight render device on the GL back end, its effects
// read through readEffect (empty: the engine's file system). Call it inside
// ASSERT_NO_FATAL_FAILURE.
inline void OpenGLRenderDevice(std::unique_ptr<Vistra::RenderDevice>& pDevice, uint32_t uWidth, uint32_t uHeight,
                               decltype(Vistra::RenderDevice::Backend::readEffect) readEffect = {},
                               const Vistra::vd3d::DeviceConfig& config = {})
{
  Vistra::RenderDevice::ClearResourceFailure();
  Vistra::RenderDevice::SetBackend(
      {[config] { return Vistra::vd3d::Direct3DCreate9GL(config); }, {}, std::move(readEffect)});
  pDevice = std::make_unique<Vistra::RenderDevice>();
  ASSERT_TRUE(pDevice->Init(uWidth, uHeight, pDevice.get(), 0x8, 60));
}

namespace Detail {

inline void OpenGLDevice(std::string& renderer, std::unique_ptr<Vistra::RenderDevice>& pDevice,
                         Vistra::StandardParams& block, uint32_t uWidth, uint32_t uHeight,
                         const Vistra::vd3d::DeviceConfig& config = {},
                         decltype(Vistra::RenderDevice::Backend::readEffect) readEffect = {})
{
  renderer = Vistra::vd3d::ProbeGLAdapter().renderer;
  if (renderer.empty())
    VERDANO_SKIP_WITHOUT_GL("no EGL device");
  // No scene scaling and no multisampling: the goldens are taken at the
  // back buffer's own size.
  Pelgin::Var::vistra::SceneWidth.Set(0);
  Pelgin::Var::vistra::Antialiasing.Set(0);
  OpenGLRenderDevice(pDevice, uWidth, uHeight, std::move(readEffect), config);
  if (::testing::Test::HasFatalFailure())
    return;
  Vistra::vd3d::IDirect3DDevice9* d = Vistra::RenderDevice::GetDevice();
  Vistra::Shader::SetEffectDevice(d);
  Vistra::Shader::SetStandardParamsBlock(&block);
  Vistra::Shader::ResetNofxState();
  Vistra::VertexBuffer::SetDevice(d);
  Vistra::IndexBuffer::SetDevice(d);
}

} // namespace Detail

// Makes a uWidth x uHeight GL render device and points effects, the standard
// parameter block and the vertex and index buffers at it. False when the
// test is to stop here: skipped without EGL, or failed.
// A config's format answers (overrides) pick the formats a test wants;
// readEffect reads the device's own effects (empty: the engine's files).
[[nodiscard]] inline bool StartGLDevice(std::string& renderer, std::unique_ptr<Vistra::RenderDevice>& pDevice,
                                        Vistra::StandardParams& block, uint32_t uWidth, uint32_t uHeight,
                                        const Vistra::vd3d::DeviceConfig& config = {},
                                        decltype(Vistra::RenderDevice::Backend::readEffect) readEffect = {})
{
  Detail::OpenGLDevice(renderer, pDevice, block, uWidth, uHeight, config, std::move(readEffect));
  return !::testing::Test::IsSkipped() && !::testing::Test::HasFatalFailure();
}

// Undoes StartGLDevice, after the caller has let go of its own device objects;
// safe after a skipped or failed start.
inline void StopGLDevice(std::unique_ptr<Vistra::RenderDevice>& pDevice)
{
  Vistra::Shader::SetStandardParamsBlock(nullptr);
  Vistra::Shader::SetEffectDevice(nullptr);
  Vistra::Shader::ResetNofxState();
  Vistra::VertexBuffer::SetDevice(nullptr);
  Vistra::IndexBuffer::SetDevice(nullptr);
  pDevice.reset();
  Vistra::RenderDevice::SetBackend({});
}

// The device's back buffer (render target 0) of uWidth x uHeight.
inline Vistra::vd3d::ImageRGBA ReadBackBuffer(const Vistra::RenderDevice& device, uint32_t uWidth, uint32_t uHeight)
{
  return ReadBackTarget(Vistra::RenderDevice::GetDevice(), device.GetRenderTargetSurface(0), uWidth, uHeight);
}

} // namespace Verdano::Test
