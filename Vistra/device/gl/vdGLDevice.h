// The OpenGL 4.5 back end, headless on an EGL surfaceless context. It keeps
// the shared bookkeeping of CoreDevice and does the work on the GPU: targets
// are textures behind cached framebuffers, the back buffer among them; row 0
// of every image is the D3D top row (upper-left clip control, depth 0..1).
// Render thread only: the thread that created it holds the context.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "Vistra/device/vdCoreDevice.h"
#include "Vistra/device/vdDirect3D.h"

namespace Vistra::vd3d {

namespace gl {
class Context;
struct GLFormat;
}
struct FormatInfo;

class GLDevice final : public CoreDevice
{
public:
  // A device on a fresh headless context; null (and why) without a usable EGL.
  static GLDevice* Create(const DeviceConfig& config, const D3DPRESENT_PARAMETERS& params, std::string* pWhy);
  // A device on the main window's context (the window asked for GL 4.5
  // before it was made); Present shows the back buffer there.
  static GLDevice* CreateForWindow(const DeviceConfig& config, const D3DPRESENT_PARAMETERS& params,
                                   std::string* pWhy);
  ~GLDevice() override;

  void OnLocking(Surface& surface) override;
  void OnUnlocked(Surface& surface, const RECT& rect, DWORD uFlags) override;
  void OnBoxUnlocked(Surface& surface, const D3DBOX& box) override;
  void OnQueryIssued(Query& query) override;
  HRESULT PollQuery(Query& query) override;
  // A good Reset also takes up the new presentation interval.
  HRESULT Reset(D3DPRESENT_PARAMETERS* pParams) override;
  void OnBufferUnlocked(BufferObject& buffer, UINT uOffset, UINT uSize) override;

protected:
  bool CanStore(D3DFORMAT format) const override;
  void OnCreated(DeviceObject& object) override;
  void OnDestroying(DeviceObject& object) override;
  void DoClear(Surface& target, const RECT& area, DWORD uFlags, D3DCOLOR color, float fZ, DWORD uStencil) override;
  bool DoClearBound(const RECT& area, DWORD uFlags, D3DCOLOR color, float fZ, DWORD uStencil) override;
  void DoCopy(Surface& source, const RECT& sourceRect, Surface& dest, const RECT& destRect,
              D3DTEXTUREFILTERTYPE filter) override;
  void DoReadBack(Surface& target, Surface& dest) override;
  void DoDraw(D3DPRIMITIVETYPE type, UINT uVertices, const void* pVertices, UINT uStride) override;
  void DoDrawIndexedUP(D3DPRIMITIVETYPE type, const uint16_t* pIndices, UINT uIndexCount, UINT uVertices,
                       const void* pVertices, UINT uStride) override;
  void DoPresent() override;
  void DoBufferDraw(const BufferDraw& draw) override;
  void OnGammaRamp(const D3DGAMMARAMP& ramp, bool bIdentity) override;

public:
  // What a window would show after Present, rows bottom first as GL keeps a
  // window: the back buffer turned over and through the gamma ramp. For tests.
  std::vector<uint32_t> ReadPresentedImage();
  // The configuration's choice, or on its own on a software rasterizer.
  bool KeepsBlocksDecoded() const override { return m_bDecodeBlocks; }

protected:

private:
  // Deletes the GL side of an object in this device's context.
  void DeleteBackend(DeviceObject& object);
  void UploadBlocks(Surface& surface, uint32_t uTexture, int32_t nLevel, const RECT& r, const gl::GLFormat& f,
                    const FormatInfo& info);
  void UploadDecodedBlocks(Surface& surface, uint32_t uTexture, int32_t nLevel, const RECT& r, const FormatInfo& info);
  // The GL storage format of a D3D one: plain sRGB texels for a block format kept decoded.
  uint32_t StorageFormat(const gl::GLFormat& f) const;
  GLDevice(const DeviceConfig& config, const D3DPRESENT_PARAMETERS& params, std::unique_ptr<gl::Context> pContext);
  static GLDevice* Finish(GLDevice* pDevice, std::string* pWhy);
  bool Init(std::string* pWhy);
  bool BuildFixedFunction(std::string* pWhy);
  void CreateStorage(Surface& surface);
  void CreateStorage(Texture& texture);
  // The GL texture and level behind a surface (0 when it has none).
  // The GL texture holding a surface, its level and, for a cube face, its layer (else -1).
  uint32_t TextureOf(const Surface& surface, int32_t* pLevel, int32_t* pLayer = nullptr) const;
  void AttachTo(uint32_t uFbo, uint32_t uAttachment, const Surface& surface);
  uint32_t FramebufferFor(const Surface* pTarget0, const Surface* pTarget1, const Surface* pDepth);
  bool CopyTexels(Surface& source, const RECT& s, Surface& dest, const RECT& d);
  void ForgetFramebuffers(const Surface& surface);
  void ForgetTexture(uint32_t uTexture);
  void ReadInto(const Surface& surface, std::vector<uint8_t>& bytes);
  // The size all of the bound targets and depth share (false when they differ).
  bool BoundSurfacesShareASize(uint32_t& uWidth, uint32_t& uHeight) const;
  void ClearBoundTargets(uint32_t uFramebuffer, D3DCOLOR color);
  bool StateAlreadyApplied();
  void ApplyDrawState();
  void ApplyBlendState();
  void ApplySampler(uint32_t uUnit, bool bCompare = false);
  uint32_t ShadowUnitsOf(uint32_t uProgram);
  bool ApplyProgramUnits(uint32_t uProgram);
  void ApplyStencilState();
  void ApplyDepthBias();
  // Shader programs (vdGLDevice_program.cpp).
  bool BuildProgramSupport(std::string* pWhy);
  void CompileShader(Shader& shader);
  void ForgetShader(const Shader& shader);
  void ForgetDeclaration(const VertexDecl& decl);
  // The linked program of a vertex and pixel shader (the built-in fragment for none); 0 when it does not link.
  uint32_t ProgramFor(const Shader& vs, const Shader* pPs, bool bAlphaTest);
  uint32_t FragmentFor(const Shader& ps, bool bAlphaTest);
  uint32_t VertexArrayFor(const VertexDecl& decl);
  void UploadShaderConstants();
  // Buffers and stream draws (vdGLDevice_buffers.cpp).
  void CreateStorage(BufferObject& buffer);
  void ForgetBuffer(BufferObject& buffer);
  // Points the vertex array's bindings at the streams and indices, calling GL only for what changed.
  void BindStreams(uint32_t uVao, bool bIndexed, bool bInstanced);
  struct VaoStreams;
  void BindStream(uint32_t uVao, VaoStreams& v, uint32_t uStream, bool bInstanced);
  bool PrepareFixedFunctionDraw();
  void ApplyFixedFunctionState();
  bool PrepareShaderDraw(uint32_t* pProgram, uint32_t* pVao, bool* pClip);
  void IssueBufferDraw(const BufferDraw& draw);
  // The back buffer, turned over and through the ramp, into a framebuffer of that size.
  void DrawPresentPass(uint32_t uFramebuffer, int nWidth, int nHeight);
  void CopyDepthByPass(Surface& source, Surface& dest);
  void CopyColourByPass(Surface& source, Surface& dest, const RECT& rect);
  // A draw from memory: uVertices vertices, drawn in order or by the indices.
  struct Immediate
  {
    D3DPRIMITIVETYPE type;
    UINT uVertices;
    const void* pVertices;
    UINT uStride;
    const uint16_t* pIndices; // null: in order
    UINT uIndexCount;
  };
  void DrawImmediate(const Immediate& draw);
  void DrawWithShaders(const Immediate& draw);
  // Copies the draw's vertices and indices into the streaming ring, points
  // the vertex array's stream 0 (and indices) at them and draws.
  void SubmitImmediate(uint32_t uVao, const Immediate& draw);

  // What the GL context holds now, so that a draw repeating its states issues
  // no GL state calls. Clears and copies change GL state behind the cache's
  // back and mark it stale.
  struct AppliedState
  {
    bool bValid = false;
    DWORD renderStates[kRenderStateCount] = {};
    D3DVIEWPORT9 viewport;
    RECT scissor;
    const Surface* pTargets[kRenderTargetCount] = {};
    const Surface* pDepth = nullptr;
    uint32_t uDrawFramebuffer = 0;
    DWORD samplerStates[kSamplerCount][kSamplerStateCount] = {};
    bool bSamplerValid[kSamplerCount] = {};
    bool bCompare[kSamplerCount] = {};
    uint32_t uTextures[kSamplerCount] = {};
    float viewportUniform[4] = {};
    int nHasTexture = -1;
    DWORD stage0[kTextureStageStateCount] = {}; // zeros, as GL's uniforms start
  };
  void BindDrawFramebuffer(uint32_t uFramebuffer);

  std::unique_ptr<gl::Context> m_pContext;
  AppliedState m_Applied;
  std::map<std::array<const Surface*, 3>, uint32_t> m_Framebuffers;
  uint32_t m_uProgram = 0, m_uVao = 0, m_uVertexBuffer = 0;
  size_t m_uRingSize = 0, m_uRingOffset = 0; // the streaming ring in m_uVertexBuffer, bytes
  uint32_t m_uSamplers[kSamplerCount] = {};
  int32_t m_nViewportLoc = -1, m_nCentreLoc = -1, m_nHasTextureLoc = -1, m_nAlphaTestLoc = -1;
  int32_t m_nColorOpLoc = -1, m_nAlphaOpLoc = -1;
  bool m_bWarnedDraw = false;
  bool m_bDecodeBlocks = false;
  std::vector<uint8_t> m_Decoded; // texels of the blocks being uploaded
  // (vertex shader, pixel shader, the GL fragment shader linked) -> program
  using ProgramKey = std::tuple<const Shader*, const Shader*, uint32_t>;
  std::map<ProgramKey, uint32_t> m_Programs;
  std::map<const Shader*, uint32_t> m_NoAlphaTest; // pixel shader -> its GL shader without the alpha test
  std::map<uint32_t, uint32_t> m_ShadowUnits; // program -> mask of its sampler2DShadow units
  std::map<const VertexDecl*, uint32_t> m_VertexArrays;
  // What each vertex array's bindings hold, per stream, so repeated stream
  // states cost no GL calls; attribs lists (stream, location) of its elements.
  struct VaoStreams
  {
    std::vector<std::pair<uint32_t, uint32_t>> attribs;
    uint32_t uBuffer[kStreamCount] = {}, uOffset[kStreamCount] = {}, uStride[kStreamCount] = {};
    uint32_t uDivisor[kStreamCount] = {};
    bool bEnabled[kStreamCount] = {true, false, false, false};
    uint32_t uElements = 0;
  };
  std::map<uint32_t, VaoStreams> m_VaoStreams;
  uint64_t m_uLastBufferDraw = ~0ull; // the draw counter at our last stream draw
  uint32_t m_uNullFragment = 0;
  uint32_t m_uDepthCopy[2] = {}, m_uEmptyVao = 0; // [multisampled source]
  uint32_t m_uColourCopy = 0; // plain colour into a multisampled target
  uint32_t m_uPresentProgram = 0, m_uRampTexture = 0, m_uPresentSampler = 0;
  bool m_bRampActive = false;
  // Register files (VS, PS) and the layer's own block, with what they hold now.
  uint32_t m_uRegisterBuffers[2] = {}, m_uLayerBuffer = 0;
  std::vector<float> m_SentRegisters[2];
  uint32_t m_uRegisterSlot[2] = {}; // the ring slot each file was last written to
  float m_SentLayer[12] = {};
  bool m_bLayerSent = false;
};

// An adapter whose devices run on GL; CreateDevice answers NOTAVAILABLE without EGL.
IDirect3D9* Direct3DCreate9GL(const DeviceConfig& config);
// GL_VENDOR and GL_RENDERER of a headless context, read once per process on a
// thread of its own; empty without EGL. Any thread.
AdapterStrings ProbeGLAdapter();

} // namespace Vistra::vd3d
