// Game objects drawn as boxes until the model renderer draws them: each
// render object is one box op sized from its object's state box, queued
// into the view's render queue. The kit (mesh, material, shaders) is made
// on the render thread; the boxes are made and queued on the build thread.
#pragma once

#include <cstdint>

#include "Corvel/core/crRefCounted.h"
#include "Vistra/queue/rqBoxOp.h"
#include "Vistra/scene/scDeferredVariants.h"
#include "Vistra/scene/scObjectCounter.h"
#include "Vistra/scene/scSceneObject.h"
#include "Vistra/shader/reMaterialRecord.h"
#include "Vistra/shader/reShader.h" // the kit's shader references release through it

namespace Vistra {

class RenderDevice;
class Shader;

class BoxKit
{
public:
  // False when the device, the effect or the mesh fails.
  bool Start(vd3d::IDirect3DDevice9* pDevice, const MaterialRecord& material);
  void Stop();
  bool IsReady() const { return m_bReady; }
  // A box op with the kit's material and shaders (the deferred passes' of
  // the setting in effect, once prepared).
  void Setup(BoxRenderOp& op);
  // Render thread: fetches the deferred variants of the setting in effect.
  void PrepareDeferred();
  BoxMesh& Mesh() { return m_Mesh; }
  // The variant drawn into shadow maps, exponential or not; null: none.
  Shader* ShadowShader(bool bEsm) const { return m_Shadow[bEsm ? 1 : 0].Get(); }

private:
  BoxMesh m_Mesh;
  MaterialRecord m_Material;
  Corvel::RCPtr<Shader> m_Shader, m_Instanced;
  Corvel::RCPtr<Shader> m_Shadow[2];
  DeferredVariants m_Deferred, m_DeferredInstanced;
  bool m_bReady = false;
};

// A depth-only target of the size and multisample mode (an index), made
// again when either changes; -1 when it cannot be made. The back buffer has
// no depth of its own.
int32_t EnsureSceneDepth(RenderDevice& device, int32_t nCurrent, uint32_t uWidth, uint32_t uHeight,
                         uint32_t uMultisample = 0);
// The target the world's passes draw into: the device's anti-aliased scene
// target when it has one of the back buffer's size, else the back buffer (0).
int32_t SceneColourTarget(const RenderDevice& device);
// Binds the scene's colour target with the depth target, or (-1) no depth.
void BindSceneDepth(RenderDevice& device, int32_t nDepth);

// The world matrix of a box from its half extents, centre and turn.
Corvel::Mat4F BoxWorld(const Corvel::Vec3F& centre, const Corvel::Vec3F (&h)[3]);

class BoxStandIn final : public SceneRenderObj
{
public:
  explicit BoxStandIn(BoxKit& kit);
  // Follows the owner's place and size, then measures the distance.
  void PrepareFrame(const Corvel::Vec3F& cameraPos) override;
  bool QueueOps(SceneView& view, uint32_t uOpFlags, float fOpacity, int32_t nViewIndex) override;
  bool GetOrientedBox(Corvel::Vec3F& centre, Corvel::Vec3F (&axes)[3]) const override;
  // Boxes stay at one level of detail.
  bool SwitchLod(int32_t) override { return true; }
  uint8_t* GetSelectionSlot() override { return &m_uSelectionId; }

  // Places a box directly (the ground, tests).
  void Place(const Corvel::Vec3F& centre, const Corvel::Vec3F (&h)[3]);

  // The op's state word: depth tested and written, faces turned away culled.
  static uint32_t StateFor();

private:
  // One op per frame record: the render side draws one record's op while
  // the builder moves the other's.
  BoxRenderOp m_Op0, m_Op1;
  // Each op is set up again once the deferred setting changed (its pass
  // flags and shaders follow it).
  BoxKit& m_Kit;
  int32_t m_nSetting[2] = {};
  Corvel::Mat4F m_World = Corvel::Mat4Identity();
  Corvel::Vec3F m_BoxCentre, m_Half[3];
  uint8_t m_uSelectionId = 0xFF; // not under the mouse ray
};

} // namespace Vistra
