// Shared by the render device tests: a back end on the null device whose
// device the render device receives wrapped in a recorder, kept for reading.
#pragma once

#include <functional>
#include <string>

#include "Vistra/device/vdCoreDevice.h"
#include "Vistra/device/vdDirect3D.h"
#include "Vistra/device/vdTracingDevice.h"
#include "Vistra/render/reRenderDevice.h"

namespace Vistra::Test {

// config and pTracer must outlive the back end: Init reads the one and
// stores the recorder it makes in the other.
inline RenderDevice::Backend TracedNullBackend(
    const vd3d::DeviceConfig& config, vd3d::TracingDevice*& pTracer,
    std::function<bool(const char* pPath, std::string* pText)> readEffect = {})
{
  return {[&config] { return vd3d::Direct3DCreate9Null(config); },
          [&pTracer](vd3d::IDirect3DDevice9* p) {
            pTracer = new vd3d::TracingDevice(static_cast<vd3d::CoreDevice*>(p), "test");
            p->Release();
            return static_cast<vd3d::IDirect3DDevice9*>(pTracer);
          },
          std::move(readEffect)};
}

} // namespace Vistra::Test
