// Shared by the frame start tests on the recorder and on GL: two frames
// through the device's frame. The first draws only an interface step that
// leaves the depth test off, and some blending on or colour writes masked, as
// the effects drawn over the world do (they are begun without saving state);
// the second draws a forward world of two overlapping squares at different
// depths with an effect that sets no depth, blending or colour-write state of
// its own, as the terrain and the sky do.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "common/testBootShaders.h"
#include "Corvel/core/crVector.h"
#include "Vistra/device/vdDevice.h"
#include "Vistra/device/vdEffect.h"
#include "Vistra/frame/frRequests.h"
#include "Vistra/render/reDeviceFrames.h"
#include "Vistra/render/reRenderDevice.h"
#include "Vistra/scene/scBoxStandIn.h"
#include "Vistra/shader/reShader.h"

namespace Vistra::Test {

// An effect pass that switches the depth test off and may leave blending on
// or colour writes masked; no effect: the frame's own switch of the depth
// test before the interface (the cursor and the counters set it so), or with
// bSecondTarget the second target's colour writes masked, as the render
// queue's G-buffer draws leave them.
struct LeakingStep
{
  const char* pWhat;
  const char* pEffect;
  const char* pPass;
  bool bSecondTarget = false;
};

inline constexpr LeakingStep kLeakingSteps[] = {
    {"the interface (blending on)", "shaders/vistra/UIL.fx", "run"},
    {"the interface's minimap", "shaders/vistra/minimap.fx", "Terrain"},
    {"the sun's shadow mask (colour writes off)", "shaders/vistra/DL_Shadow.fx", "P0"},
    {"the sun's shadow mask (blending on)", "shaders/vistra/DL_Shadow.fx", "P1"},
    {"the shadow laid on the scene (multiplied, colour writes 7)", "shaders/vistra/DL_ShadowApply.fx", "P0"},
    {"the interface step's own switch", nullptr, nullptr},
    {"a G-buffer draw (second target's colour writes masked)", nullptr, nullptr, true},
};

// The depth, blending and colour-write states in effect at one draw.
struct StatesAtDraw
{
  vd3d::DWORD uEnable = 0, uWrite = 0, uFunc = 0, uBlend = 0, uColourWrite = 0, uColourWrite1 = 0;
};

// Near square: depth 0.25 over the left and the middle, normal +x, so box.fx
// colours it (255, 128, 128). Far square: depth 0.75 over the middle and the
// right, normal +z: (128, 128, 255). The near one is drawn first.
class FrameDepthScene
{
public:
  // The frames own the device from here on.
  explicit FrameDepthScene(std::unique_ptr<RenderDevice> pDevice) : m_Device(*pDevice)
  {
    m_Frames.Adopt(std::move(pDevice));
  }
  ~FrameDepthScene()
  {
    m_Shaders.m_Shaders.clear();
    m_Frames.Stop();
  }
  FrameDepthScene(const FrameDepthScene&) = delete;
  FrameDepthScene& operator=(const FrameDepthScene&) = delete;

  // The two frames; the states at the world's two draws.
  std::vector<StatesAtDraw> Run(const LeakingStep& step)
  {
    m_Frames.SetOverlay([this, &step] { RunStep(step); });
    m_Frames.RenderFrame(m_Requests);
    m_Frames.SetOverlay(nullptr);
    std::vector<StatesAtDraw> draws;
    m_Frames.m_OnWorld = [this, &draws] { DrawWorld(draws); };
    m_Frames.RenderFrame(m_Requests);
    m_Frames.m_OnWorld = nullptr;
    return draws;
  }

  RenderDevice& Device() const { return m_Device; }

private:
  void RunStep(const LeakingStep& step)
  {
    vd3d::IDirect3DDevice9* d = RenderDevice::GetDevice();
    if (!step.pEffect) {
      if (step.bSecondTarget)
        d->SetRenderState(vd3d::D3DRS_COLORWRITEENABLE1, 0);
      else
        d->SetRenderState(vd3d::D3DRS_ZENABLE, 0);
      return;
    }
    Corvel::RCPtr<Vistra::Shader> p;
    m_Shaders.GetShader(p, Corvel::StrID(step.pEffect), ShaderKey(), true);
    ASSERT_TRUE(p && p->HasEffect()) << step.pEffect;
    const int32_t nPass = p->GetPassIndex(step.pPass);
    ASSERT_GE(nPass, 0) << step.pEffect << " " << step.pPass;
    p->BeginShader();
    p->BeginPass(nPass);
    p->CommitChanges();
    p->EndPass();
    p->EndShader();
  }

  void DrawWorld(std::vector<StatesAtDraw>& draws)
  {
    int32_t nWidth = 0, nHeight = 0;
    m_Device.GetBackBufferSize(nWidth, nHeight);
    m_nDepth = EnsureSceneDepth(m_Device, m_nDepth, uint32_t(nWidth), uint32_t(nHeight));
    ASSERT_GT(m_nDepth, 0);
    BindSceneDepth(m_Device, m_nDepth);
    m_Device.Clear(0x6);
    Corvel::RCPtr<Vistra::Shader> pBox;
    m_Shaders.GetShader(pBox, Corvel::StrID("shaders/vistra/box.fx"), ShaderKey(), true);
    ASSERT_TRUE(pBox && pBox->HasEffect());
    vd3d::IDirect3DDevice9* d = RenderDevice::GetDevice();
    static const vd3d::D3DVERTEXELEMENT9 kElements[] = {
        {0, 0, vd3d::D3DDECLTYPE_FLOAT3, 0, vd3d::D3DDECLUSAGE_POSITION, 0},
        {0, 12, vd3d::D3DDECLTYPE_FLOAT3, 0, vd3d::D3DDECLUSAGE_NORMAL, 0},
        vd3d::D3DDECL_END()};
    vd3d::IDirect3DVertexDeclaration9* pDecl = nullptr;
    ASSERT_EQ(d->CreateVertexDeclaration(kElements, &pDecl), vd3d::S_OK);
    const float nearSquare[4][6] = {{-0.8f, -0.5f, 0.25f, 1, 0, 0}, {-0.8f, 0.5f, 0.25f, 1, 0, 0},
                                    {0.3f, -0.5f, 0.25f, 1, 0, 0},  {0.3f, 0.5f, 0.25f, 1, 0, 0}};
    const float farSquare[4][6] = {{-0.3f, -0.5f, 0.75f, 0, 0, 1}, {-0.3f, 0.5f, 0.75f, 0, 0, 1},
                                   {0.8f, -0.5f, 0.75f, 0, 0, 1},  {0.8f, 0.5f, 0.75f, 0, 0, 1}};
    const Corvel::Mat4F identity = Corvel::Mat4Identity();
    d->SetVertexDeclaration(pDecl);
    pBox->BeginShader();
    for (const auto* pSquare : {nearSquare, farSquare}) {
      pBox->BeginPass(0);
      pBox->GetEffect()->SetMatrix(pBox->GetParameterHandle("World"), &identity);
      pBox->GetEffect()->SetMatrix(pBox->GetParameterHandle("ViewProjection"), &identity);
      pBox->CommitChanges();
      StatesAtDraw at;
      d->GetRenderState(vd3d::D3DRS_ZENABLE, &at.uEnable);
      d->GetRenderState(vd3d::D3DRS_ZWRITEENABLE, &at.uWrite);
      d->GetRenderState(vd3d::D3DRS_ZFUNC, &at.uFunc);
      d->GetRenderState(vd3d::D3DRS_ALPHABLENDENABLE, &at.uBlend);
      d->GetRenderState(vd3d::D3DRS_COLORWRITEENABLE, &at.uColourWrite);
      d->GetRenderState(vd3d::D3DRS_COLORWRITEENABLE1, &at.uColourWrite1);
      draws.push_back(at);
      d->DrawPrimitiveUP(vd3d::D3DPT_TRIANGLESTRIP, 2, pSquare, sizeof(pSquare[0]));
      pBox->EndPass();
    }
    pBox->EndShader();
    pDecl->Release();
    BindSceneDepth(m_Device, -1);
  }

  RenderDevice& m_Device;
  DeviceFrames m_Frames;
  FrameRequests m_Requests;
  TestShaders::BootPackShaders m_Shaders;
  int32_t m_nDepth = -1;
};

} // namespace Vistra::Test
