// Shared by the buffer tests: a small null device that the vertex and index
// buffer wrappers create, lock and bind through, with the resource-failure
// flag cleared on both sides of each test.
#pragma once

#include <gtest/gtest.h>

#include "Vistra/device/vdCoreDevice.h"
#include "Vistra/render/reBuffers.h"
#include "Vistra/render/reRenderDevice.h"

namespace Vistra::Test {

struct NullBufferFixture : ::testing::Test
{
  vd3d::CoreDevice* pDevice = nullptr;

  void SetUp() override
  {
    vd3d::DeviceConfig config;
    vd3d::D3DPRESENT_PARAMETERS params;
    params.BackBufferWidth = params.BackBufferHeight = 16;
    pDevice = new vd3d::NullDevice(config, params);
    VertexBuffer::SetDevice(pDevice);
    IndexBuffer::SetDevice(pDevice);
    RenderDevice::ClearResourceFailure();
  }
  void TearDown() override
  {
    VertexBuffer::SetDevice(nullptr);
    IndexBuffer::SetDevice(nullptr);
    RenderDevice::ClearResourceFailure();
    pDevice->Release();
  }
};

} // namespace Vistra::Test
