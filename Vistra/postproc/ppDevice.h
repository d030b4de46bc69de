// Post-processing on the render device: its targets, the stage effects by
// name and the runner that draws each stage's quads. Render thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Vistra/postproc/ppShaderData.h"
#include "Vistra/postproc/ppStages.h"
#include "Vistra/render/reRestorer.h"

namespace Vistra {

class RenderDevice;

// Targets of the render device; texture files go through the given hooks
// (the texture manager in the engine; none: texture registers stay empty).
class RenderDeviceTargets final : public IPostProcTargets
{
public:
  struct TextureHooks
  {
    std::function<int32_t(const std::string&)> handle;
    std::function<void(int32_t)> release;
    std::function<vd3d::IDirect3DBaseTexture9*(int32_t)> texture;
  };
  explicit RenderDeviceTargets(RenderDevice& device, TextureHooks hooks = {}) : m_Device(device), m_Hooks(std::move(hooks)) {}

  // The scene target when the device has one, else the back buffer's.
  int32_t MainTarget() override;
  int32_t Create(const RenderTargetDesc& desc) override;
  void Delete(int32_t nTarget) override;
  void Rename(int32_t nTarget, const char* pName) override;
  void Size(int32_t nTarget, int32_t& nWidth, int32_t& nHeight) override;
  vd3d::D3DFORMAT Format(int32_t nTarget) override;
  int32_t TextureHandle(const std::string& name) override;
  void ReleaseTexture(int32_t nHandle) override;
  void TextureSize(int32_t nHandle, int32_t& nWidth, int32_t& nHeight) override;
  void RaiseResourceFailure() override;
  vd3d::IDirect3DBaseTexture9* Texture(int32_t nHandle);

private:
  RenderDevice& m_Device;
  TextureHooks m_Hooks;
};

// The stage effects, compiled from "shaders/vistra/<name>.fx" on first use,
// each with its parameter block. A device reset finds them told of the loss,
// holding no textures.
class EffectShaders final : public IPostProcShaders, public DeviceLostRestorer
{
public:
  using Reader = std::function<bool(const std::string& path, std::string& text)>;
  EffectShaders(vd3d::IDirect3DDevice9& device, Reader reader)
    : DeviceLostRestorer(0x1), m_Device(device), m_Reader(std::move(reader))
  {
  }
  void OnDeviceLost() override;
  bool OnDeviceRestore(uint32_t uPass) override;
  ~EffectShaders() override;
  EffectShaders(const EffectShaders&) = delete;
  EffectShaders& operator=(const EffectShaders&) = delete;

  int32_t Find(const std::string& name) override;
  int32_t PassIndex(int32_t nShader, const std::string& pass) override;
  const char* Name(int32_t nShader) override;
  bool EnsureParamBlock(int32_t) override { return true; } // the block is always ours here
  vd3d::ID3DXEffect* Effect(int32_t nShader) const;
  const PostShaderData& Data(int32_t nShader) const;

private:
  struct Entry
  {
    std::string name;
    vd3d::ID3DXEffect* pEffect = nullptr;
    std::unique_ptr<PostShaderData> pData;
  };
  vd3d::IDirect3DDevice9& m_Device;
  Reader m_Reader;
  std::vector<Entry> m_Entries;
};

// Draws the stages on the device. Values that come from the frame (time,
// scene parameters, sun) are set on Frame() before each run.
class DevicePostProcRunner final : public IPostProcRunner
{
public:
  DevicePostProcRunner(RenderDevice& device, RenderDeviceTargets& targets, PostProcess& pp, EffectShaders& shaders);
  ~DevicePostProcRunner() override;
  DevicePostProcRunner(const DevicePostProcRunner&) = delete;
  DevicePostProcRunner& operator=(const DevicePostProcRunner&) = delete;

  PostStageValues& Frame() { return m_Frame; }
  // The screen rectangles of the views, for the final phase's quads.
  void SetViews(const std::vector<vd3d::RECT>& views) { m_Views = views; }
  // What the scene gives the stages' inputs besides the registers: the
  // depth target the world was drawn against ("#depth"; -1 when the main
  // target holds its own), the deferred G-buffer targets (-1 without
  // deferred lighting) and the 4x4 rotation texture of "sincosnoise".
  void SetSceneTextures(int32_t nDepth, int32_t nNormal, int32_t nDiffuse, vd3d::IDirect3DBaseTexture9* pRotation)
  {
    m_nDepthTarget = nDepth;
    m_nNormalTarget = nNormal;
    m_nDiffuseTarget = nDiffuse;
    m_pRotation = pRotation;
  }

  void ClearTarget(int32_t nTarget) override;
  void BeginPhase(int32_t nPhase, int32_t nSceneTarget) override;
  bool UseShader(int32_t nShader) override;
  void EndShader() override;
  void DrawStage(const PostProcStage& stage, int32_t nTarget, int32_t nPhase) override;
  void Resolve(int32_t nTarget, const vd3d::RECT& rect) override;
  void Copy(int32_t nTarget, const vd3d::RECT& rect) override;

private:
  vd3d::IDirect3DBaseTexture9* InputTexture(const PostProcRegister& r);
  vd3d::IDirect3DBaseTexture9* DepthTexture();
  int32_t DepthTarget() { return m_nDepthTarget > 0 ? m_nDepthTarget : m_Targets.MainTarget(); }
  void FillInputs(const PostProcStage& stage, PostStageValues& v);
  void DrawQuads(int32_t nPhase, int32_t w, int32_t h);

  RenderDevice& m_Device;
  RenderDeviceTargets& m_Targets;
  PostProcess& m_PP;
  EffectShaders& m_Shaders;
  PostStageValues m_Frame;
  std::vector<vd3d::RECT> m_Views;
  vd3d::IDirect3DVertexDeclaration9* m_pDecl = nullptr;
  int32_t m_nShader = -1;
  int32_t m_nDepthTarget = -1, m_nNormalTarget = -1, m_nDiffuseTarget = -1;
  int32_t m_nDepthCopy = -1;   // the readable copy of a depth kept as a surface
  bool m_bDepthCopied = false; // made this phase
  vd3d::IDirect3DBaseTexture9* m_pRotation = nullptr; // the engine's
};

} // namespace Vistra
