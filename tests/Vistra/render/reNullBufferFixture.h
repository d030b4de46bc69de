// Shared by the buffer tests: a small null device that the vertex and index
// buffer wrappers create, lock and bind through, with the resource-failure
// flag cleared on both sides of each test.
#pragma once

#include <gtest/gtest.h>

#include "Vistra/device/vdCoreDevice.h"
#include "Vistra/render/reBuffers.h"
#include "Vistra/render/reRenderDevice.h"

namespace Vistra::Test {

// A 16 x 16 null device that the vertex and index buffers go through.
inline vd3d::CoreDevice* StartNullBufferDevice()
{
  vd3d::DeviceConfig config;
  vd3d::D3DPRESENT_PARAMETERS params;
  params.BackBufferWidth = params.BackBufferHeight = 16;
  vd3d::CoreDevice* pDevice = new vd3d::NullDevice(config, params);
  VertexBuffer::SetDevice(pDevice);
  IndexBuffer::SetDevice(pDevice);
  return pDevice;
}

inline void StopNullBufferDevice(vd3d::CoreDevice* pDevice)
{
  VertexBuffer::SetDevice(nullptr);
  IndexBuffer::SetDevice(nullptr);
  pDevice->Release();
}

struct NullBufferFixture : ::testing::Test
{
  vd3d::CoreDevice* pDevice = nullptr;

  void SetUp() override
  {
    pDevice = StartNullBufferDevice();
    RenderDevice::ClearResourceFailure();
  }
  void TearDown() override
  {
    RenderDevice::ClearResourceFailure();
    StopNullBufferDevice(pDevice);
  }
};

} // namespace Vistra::Test
