// The demo's 4x4 grid of boxes: sixteen box ops of one material queued
// through a fixed camera, which the queue draws as one instanced run of
// "shaders/vistra/box.fx". Render thread, between shader start-up and stop.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Vistra/queue/rqBoxOp.h"
#include "Vistra/shader/reMaterialRecord.h"

namespace Vistra {

class IRenderQueue;
class MaterialManager;
class IMaterialTextures;
struct StandardParams;

class BoxGridDemo
{
public:
  static constexpr const char* kEffect = "shaders/vistra/box.fx";
  static constexpr int kSide = 4;

  BoxGridDemo();
  ~BoxGridDemo();
  // Mesh, boxes and their shaders from the engine's shader cache, drawn with
  // a copy of the material; false when the device or the effect fails.
  bool Start(vd3d::IDirect3DDevice9* pDevice, const MaterialRecord& material);
  void Stop();
  // Queues and draws the grid into the bound target with the block's camera
  // set to the demo's; answers the draw calls made.
  uint32_t Draw(StandardParams& block);
  const IRenderQueue* GetQueue() const { return m_pQueue.get(); }

private:
  MaterialRecord m_Material;
  BoxMesh m_Mesh;
  std::vector<std::unique_ptr<BoxRenderOp>> m_Boxes;
  std::unique_ptr<IRenderQueue> m_pQueue;
};

// Makes the material manager over the texture source, loads every set and
// logs them, with the error material that answers an unknown name.
std::unique_ptr<MaterialManager> StartMaterials(IMaterialTextures* pTextures, int32_t nInstanceCap);

} // namespace Vistra
