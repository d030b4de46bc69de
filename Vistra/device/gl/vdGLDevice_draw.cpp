// The GL back end's work: clears, copies, read-backs and the fixed-function
// draw of pre-transformed vertices, with the state of the cache applied.
#include <algorithm>
#include <cstring>

#include "Corvel/core/crChannels.h"
#include "Corvel/core/crDebug.h"
#include "Vistra/device/gl/vdGLContext.h"
#include "Vistra/device/gl/vdGLDevice.h"
#include "Vistra/device/gl/vdGLFunctions.h"
#include "Vistra/device/gl/vdGLMapping.h"

namespace Vistra::vd3d {

using namespace gl;

namespace {

// Sampler decoding of sRGB textures (EXT_texture_sRGB_decode).
constexpr GLenum kSrgbDecode = 0x8A48, kDecode = 0x8A49, kSkipDecode = 0x8A4A;
constexpr DWORD kPreTransformedFVF = D3DFVF_XYZRHW | D3DFVF_TEX1;

// Pre-transformed vertices in pixels; D3D9 samples pixel centres at whole
// coordinates, GL half a pixel further on, hence uCentre.
const char* const kVertexSource = R"(#version 450 core
layout(location = 0) in vec4 inPos;
layout(location = 8) in vec2 inUV;
uniform vec4 uViewport;
uniform float uCentre;
out vec2 vUV;
void main()
{
  float w = inPos.w != 0.0 ? 1.0 / inPos.w : 1.0;
  vec2 p = inPos.xy + vec2(uCentre);
  vec2 ndc = vec2((p.x - uViewport.x) / uViewport.z * 2.0 - 1.0, 1.0 - (p.y - uViewport.y) / uViewport.w * 2.0);
  gl_Position = vec4(ndc, inPos.z, 1.0) * w;
  vUV = inUV;
}
)";

// Stage 0's colour and alpha operations (op, arg1, arg2) over the texture
// (white without one) and the diffuse colour, which these vertices do not
// carry: white, as D3D9 takes it. The alpha test discards.
const char* const kFragmentSource = R"(#version 450 core
in vec2 vUV;
layout(location = 0) out vec4 fx_Color0;
layout(binding = 0) uniform sampler2D s0;
uniform int uHasTexture;
uniform vec4 uAlphaTest;
uniform ivec4 uColorOp;
uniform ivec4 uAlphaOp;
vec4 Arg(int a, vec4 tex) { return (a & 15) == 2 ? tex : vec4(1.0); }
vec4 Combine(ivec4 s, vec4 tex)
{
  vec4 a1 = Arg(s.y, tex), a2 = Arg(s.z, tex);
  return s.x == 1 ? vec4(1.0) : s.x == 2 ? a1 : s.x == 3 ? a2 : a1 * a2;
}
bool AlphaPasses(float alpha)
{
  int f = int(uAlphaTest.y);
  int a = int(round(clamp(alpha, 0.0, 1.0) * 255.0)), r = int(round(uAlphaTest.z * 255.0));
  return f == 8 || (f == 2 && a < r) || (f == 3 && a == r) || (f == 4 && a <= r) || (f == 5 && a > r) ||
         (f == 6 && a != r) || (f == 7 && a >= r);
}
void main()
{
  vec4 tex = uHasTexture != 0 ? texture(s0, vUV) : vec4(1.0);
  vec4 c = vec4(Combine(uColorOp, tex).rgb, Combine(uAlphaOp, tex).a);
  if (uAlphaTest.x != 0.0 && !AlphaPasses(c.a))
    discard;
  fx_Color0 = c;
}
)";

GLuint CompileStage(GLenum stage, const char* pSource, std::string* pWhy)
{
  GLuint uShader = glCreateShader(stage);
  glShaderSource(uShader, 1, &pSource, nullptr);
  glCompileShader(uShader);
  GLint nOk = 0;
  glGetShaderiv(uShader, GL_COMPILE_STATUS, &nOk);
  if (!nOk) {
    char szLog[1024] = {};
    glGetShaderInfoLog(uShader, sizeof szLog, nullptr, szLog);
    *pWhy = std::string("fixed-function shader: ") + szLog;
  }
  return uShader;
}

bool HasAlpha(const Surface* p) { return p && p->Desc().Format != D3DFMT_X8R8G8B8; }

void ApplyColorMask(GLuint uIndex, DWORD uMask, bool bAlpha)
{
  glColorMaski(uIndex, (uMask & 1) != 0, (uMask & 2) != 0, (uMask & 4) != 0, bAlpha && (uMask & 8) != 0);
}

} // namespace

bool GLDevice::BuildFixedFunction(std::string* pWhy)
{
  GLuint uVs = CompileStage(GL_VERTEX_SHADER, kVertexSource, pWhy);
  GLuint uFs = CompileStage(GL_FRAGMENT_SHADER, kFragmentSource, pWhy);
  m_uProgram = glCreateProgram();
  glAttachShader(m_uProgram, uVs);
  glAttachShader(m_uProgram, uFs);
  glLinkProgram(m_uProgram);
  glDeleteShader(uVs);
  glDeleteShader(uFs);
  GLint nOk = 0;
  glGetProgramiv(m_uProgram, GL_LINK_STATUS, &nOk);
  if (!nOk)
    return false;
  m_nViewportLoc = glGetUniformLocation(m_uProgram, "uViewport");
  m_nCentreLoc = glGetUniformLocation(m_uProgram, "uCentre");
  m_nHasTextureLoc = glGetUniformLocation(m_uProgram, "uHasTexture");
  m_nAlphaTestLoc = glGetUniformLocation(m_uProgram, "uAlphaTest");
  m_nColorOpLoc = glGetUniformLocation(m_uProgram, "uColorOp");
  m_nAlphaOpLoc = glGetUniformLocation(m_uProgram, "uAlphaOp");
  glCreateBuffers(1, &m_uVertexBuffer);
  glCreateVertexArrays(1, &m_uVao);
  glEnableVertexArrayAttrib(m_uVao, 0);
  glVertexArrayAttribFormat(m_uVao, 0, 4, GL_FLOAT, GL_FALSE, 0);
  glVertexArrayAttribBinding(m_uVao, 0, 0);
  glEnableVertexArrayAttrib(m_uVao, 8);
  glVertexArrayAttribFormat(m_uVao, 8, 2, GL_FLOAT, GL_FALSE, 16);
  glVertexArrayAttribBinding(m_uVao, 8, 0);
  return true;
}

void GLDevice::DoClear(Surface& target, const RECT& area, DWORD uFlags, D3DCOLOR color, float fZ, DWORD uStencil)
{
  bool bDepth = target.IsDepth();
  BindDrawFramebuffer(bDepth ? FramebufferFor(nullptr, nullptr, &target) : FramebufferFor(&target, nullptr, nullptr));
  m_Applied.bValid = false; // scissor, masks and sRGB writes change below
  glDisable(GL_FRAMEBUFFER_SRGB);
  glEnable(GL_SCISSOR_TEST);
  glScissor(area.left, area.top, area.right - area.left, area.bottom - area.top);
  GLbitfield uMask = 0;
  if (!bDepth) {
    glColorMaski(0, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    float fAlpha = HasAlpha(&target) ? float(color >> 24) / 255.0f : 1.0f;
    glClearColor(float((color >> 16) & 0xFF) / 255.0f, float((color >> 8) & 0xFF) / 255.0f,
                 float(color & 0xFF) / 255.0f, fAlpha);
    uMask |= GL_COLOR_BUFFER_BIT;
  }
  if (uFlags & D3DCLEAR_ZBUFFER) {
    glDepthMask(GL_TRUE);
    glClearDepthf(fZ);
    uMask |= GL_DEPTH_BUFFER_BIT;
  }
  if (uFlags & D3DCLEAR_STENCIL) {
    glStencilMask(0xFF);
    glClearStencil(GLint(uStencil & 0xFF));
    uMask |= GL_STENCIL_BUFFER_BIT;
  }
  glClear(uMask);
}

// A clear of everything bound goes through the framebuffer the next draws
// use. On a tiled software rasterizer each tile is then cleared as the first
// step of the pass that draws it, while it is in cache, instead of in a pass
// of its own per surface; and no change of framebuffer ends the pass early.
bool GLDevice::DoClearBound(const RECT& r, DWORD uFlags, D3DCOLOR color, float fZ, DWORD uStencil)
{
  uint32_t uWidth = 0, uHeight = 0;
  if (!BoundSurfacesShareASize(uWidth, uHeight))
    return false;
  const RECT area{std::max<int32_t>(r.left, 0), std::max<int32_t>(r.top, 0),
                  std::min<int32_t>(r.right, int32_t(uWidth)), std::min<int32_t>(r.bottom, int32_t(uHeight))};
  if (area.right <= area.left || area.bottom <= area.top)
    return true;
  const DeviceState& s = State();
  const GLuint uFbo = FramebufferFor(s.pTargets[0], s.pTargets[1], s.pDepth);
  BindDrawFramebuffer(uFbo);
  m_Applied.bValid = false; // scissor, masks and sRGB writes change below
  glDisable(GL_FRAMEBUFFER_SRGB);
  glEnable(GL_SCISSOR_TEST);
  glScissor(area.left, area.top, area.right - area.left, area.bottom - area.top);
  if (uFlags & D3DCLEAR_TARGET)
    ClearBoundTargets(uFbo, color);
  const bool bDepth = (uFlags & D3DCLEAR_ZBUFFER) != 0, bStencil = (uFlags & D3DCLEAR_STENCIL) != 0;
  const GLint nStencil = GLint(uStencil & 0xFF);
  glDepthMask(GL_TRUE);
  glStencilMask(0xFF);
  if (bDepth && bStencil)
    glClearNamedFramebufferfi(uFbo, GL_DEPTH_STENCIL, 0, fZ, nStencil);
  else if (bDepth)
    glClearNamedFramebufferfv(uFbo, GL_DEPTH, 0, &fZ);
  else if (bStencil)
    glClearNamedFramebufferiv(uFbo, GL_STENCIL, 0, &nStencil);
  return true;
}

// Each target's own alpha: one without alpha (X8) keeps it opaque.
void GLDevice::ClearBoundTargets(uint32_t uFramebuffer, D3DCOLOR color)
{
  static_assert(kRenderTargetCount == 2, "the framebuffers hold two colour targets");
  for (GLint i = 0; i < GLint(kRenderTargetCount); ++i) {
    const Surface* pTarget = State().pTargets[i];
    if (!pTarget || pTarget->Desc().Format == D3DFMT_NULL)
      continue;
    const float rgba[4] = {float((color >> 16) & 0xFF) / 255.0f, float((color >> 8) & 0xFF) / 255.0f,
                           float(color & 0xFF) / 255.0f, HasAlpha(pTarget) ? float(color >> 24) / 255.0f : 1.0f};
    glColorMaski(GLuint(i), GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glClearNamedFramebufferfv(uFramebuffer, GL_COLOR, i, rgba);
  }
}

// Only then is the framebuffer's area each surface's whole: GL draws into
// the part all attachments share, and leaves depth of another sample count out.
bool GLDevice::BoundSurfacesShareASize(uint32_t& uWidth, uint32_t& uHeight) const
{
  const DeviceState& s = State();
  const Surface* pFirst = nullptr;
  for (const Surface* p : {s.pTargets[0], s.pTargets[1], s.pDepth}) {
    if (!p || p->Desc().Format == D3DFMT_NULL)
      continue;
    const D3DSURFACE_DESC& d = p->Desc();
    if (!pFirst)
      pFirst = p;
    else if (d.Width != pFirst->Desc().Width || d.Height != pFirst->Desc().Height ||
             d.MultiSampleType != pFirst->Desc().MultiSampleType)
      return false;
  }
  if (!pFirst)
    return false;
  uWidth = pFirst->Desc().Width;
  uHeight = pFirst->Desc().Height;
  return true;
}

// A copy between single-sampled colour textures of one format and size
// moves the texels as they are, which is what the blit below would do too;
// on llvmpipe the blit of a whole frame takes about ten times as long.
bool GLDevice::CopyTexels(Surface& source, const RECT& s, Surface& dest, const RECT& d)
{
  const D3DSURFACE_DESC& from = source.Desc();
  const D3DSURFACE_DESC& to = dest.Desc();
  if (from.Format != to.Format || from.MultiSampleType != D3DMULTISAMPLE_NONE ||
      to.MultiSampleType != D3DMULTISAMPLE_NONE || s.right - s.left != d.right - d.left ||
      s.bottom - s.top != d.bottom - d.top)
    return false;
  int32_t nFromLevel = 0, nToLevel = 0, nFromLayer = -1, nToLayer = -1;
  const uint32_t uFrom = TextureOf(source, &nFromLevel, &nFromLayer);
  const uint32_t uTo = TextureOf(dest, &nToLevel, &nToLayer);
  auto isVolume = [](const Surface& surface) { return surface.GetContainer() && surface.GetContainer()->IsVolume(); };
  if (!uFrom || !uTo || uFrom == uTo || nFromLayer >= 0 || nToLayer >= 0 || isVolume(source) || isVolume(dest))
    return false;
  glCopyImageSubData(uFrom, GL_TEXTURE_2D, nFromLevel, s.left, s.top, 0, uTo, GL_TEXTURE_2D, nToLevel, d.left, d.top,
                     0, s.right - s.left, s.bottom - s.top, 1);
  return true;
}

void GLDevice::DoCopy(Surface& source, const RECT& s, Surface& dest, const RECT& d, D3DTEXTUREFILTERTYPE filter)
{
  bool bDepth = source.IsDepth();
  const GLFormat* pFrom = FormatOf(source.Desc().Format);
  const GLFormat* pTo = FormatOf(dest.Desc().Format);
  if (!pFrom || !pTo)
    return;
  // A blit cannot write into a multisampled framebuffer: a plain depth goes
  // into a multisampled one by a pass, every sample taking its pixel's depth.
  const bool bIntoSamples = dest.Desc().MultiSampleType != D3DMULTISAMPLE_NONE &&
                            source.Desc().MultiSampleType == D3DMULTISAMPLE_NONE;
  if (bDepth && (pFrom->internalFormat != pTo->internalFormat || bIntoSamples)) {
    CopyDepthByPass(source, dest);
    return;
  }
  if (!bDepth && bIntoSamples) {
    if (s.left == d.left && s.top == d.top && s.right == d.right && s.bottom == d.bottom)
      CopyColourByPass(source, dest, d);
    return;
  }
  if (!bDepth && CopyTexels(source, s, dest, d))
    return;
  GLuint uRead = bDepth ? FramebufferFor(nullptr, nullptr, &source) : FramebufferFor(&source, nullptr, nullptr);
  GLuint uDraw = bDepth ? FramebufferFor(nullptr, nullptr, &dest) : FramebufferFor(&dest, nullptr, nullptr);
  m_Applied.bValid = false; // scissor, masks and sRGB writes change below
  glDisable(GL_FRAMEBUFFER_SRGB);
  glDisable(GL_SCISSOR_TEST);
  glColorMaski(0, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  GLbitfield uMask = GL_COLOR_BUFFER_BIT;
  if (bDepth) {
    glDepthMask(GL_TRUE);
    glStencilMask(0xFF);
    uMask = GL_DEPTH_BUFFER_BIT | (pFrom->bStencil ? GL_STENCIL_BUFFER_BIT : 0);
  }
  GLenum glFilter = filter == D3DTEXF_LINEAR && !bDepth ? GL_LINEAR : GL_NEAREST;
  glBlitNamedFramebuffer(uRead, uDraw, s.left, s.top, s.right, s.bottom, d.left, d.top, d.right, d.bottom, uMask,
                         glFilter);
}

void GLDevice::DoReadBack(Surface& target, Surface& dest)
{
  ReadInto(target, dest.Bytes());
  dest.m_bUndefined = false;
}

void GLDevice::DoDraw(D3DPRIMITIVETYPE type, UINT uVertices, const void* pVertices, UINT uStride)
{
  DrawImmediate({type, uVertices, pVertices, uStride, nullptr, 0});
}

void GLDevice::DoDrawIndexedUP(D3DPRIMITIVETYPE type, const uint16_t* pIndices, UINT uIndexCount, UINT uVertices,
                               const void* pVertices, UINT uStride)
{
  DrawImmediate({type, uVertices, pVertices, uStride, pIndices, uIndexCount});
}

void GLDevice::DrawImmediate(const Immediate& draw)
{
  const DeviceState& s = State();
  if (s.pVS) {
    DrawWithShaders(draw);
    return;
  }
  if (s.uFVF != kPreTransformedFVF || draw.uStride < 24) {
    if (!m_bWarnedDraw)
      CR_PRINT_ERROR(Corvel::g_chDX9, "GL draws only pre-transformed textured vertices so far\n");
    m_bWarnedDraw = true;
    return;
  }
  ApplyFixedFunctionState();
  // The one program and vertex array stay bound from start-up on.
  SubmitImmediate(m_uVao, draw);
}

// The built-in program's target, state and uniforms (viewport, texture
// presence, stage 0) and its sampler; the uniforms go out when they change.
void GLDevice::ApplyFixedFunctionState()
{
  const DeviceState& s = State();
  BindDrawFramebuffer(FramebufferFor(s.pTargets[0], s.pTargets[1], s.pDepth));
  ApplyDrawState();
  const D3DVIEWPORT9& v = s.viewport;
  const float viewport[4] = {float(v.X), float(v.Y), float(v.Width), float(v.Height)};
  if (std::memcmp(viewport, m_Applied.viewportUniform, sizeof viewport) != 0) {
    glProgramUniform4f(m_uProgram, m_nViewportLoc, viewport[0], viewport[1], viewport[2], viewport[3]);
    std::memcpy(m_Applied.viewportUniform, viewport, sizeof viewport);
  }
  // The built-in program samples a flat texture: a cube there reads as none.
  int nHasTexture = s.pTextures[0] && s.pTextures[0]->m_uBackend && !s.pTextures[0]->IsCube() &&
                    !s.pTextures[0]->IsVolume() ? 1 : 0;
  if (nHasTexture != m_Applied.nHasTexture) {
    glProgramUniform1i(m_uProgram, m_nHasTextureLoc, nHasTexture);
    m_Applied.nHasTexture = nHasTexture;
  }
  const DWORD* stage = s.stageStates[0];
  if (std::memcmp(stage, m_Applied.stage0, sizeof m_Applied.stage0) != 0) {
    glProgramUniform4i(m_uProgram, m_nColorOpLoc, GLint(stage[D3DTSS_COLOROP]), GLint(stage[D3DTSS_COLORARG1]),
                       GLint(stage[D3DTSS_COLORARG2]), 0);
    glProgramUniform4i(m_uProgram, m_nAlphaOpLoc, GLint(stage[D3DTSS_ALPHAOP]), GLint(stage[D3DTSS_ALPHAARG1]),
                       GLint(stage[D3DTSS_ALPHAARG2]), 0);
    std::memcpy(m_Applied.stage0, stage, sizeof m_Applied.stage0);
  }
  ApplySampler(0);
}

void GLDevice::SubmitImmediate(uint32_t uVao, const Immediate& draw)
{
  constexpr size_t kAlign = 16, kFirstRing = size_t(1) << 20;
  size_t uVertexBytes = size_t(draw.uVertices) * draw.uStride;
  size_t uVertexSpan = (uVertexBytes + kAlign - 1) / kAlign * kAlign;
  size_t uTotal = uVertexSpan + size_t(draw.uIndexCount) * 2;
  if (uTotal > m_uRingSize) { // a new, larger store; the old one goes once GL is done with it
    m_uRingSize = std::max(kFirstRing, uTotal * 2);
    glNamedBufferData(m_uVertexBuffer, GLsizeiptr(m_uRingSize), nullptr, GL_STREAM_DRAW);
    m_uRingOffset = 0;
  } else if (m_uRingOffset + uTotal > m_uRingSize) { // round again: earlier draws keep their copy
    glInvalidateBufferData(m_uVertexBuffer);
    m_uRingOffset = 0;
  }
  size_t uBase = m_uRingOffset;
  m_uRingOffset += (uTotal + kAlign - 1) / kAlign * kAlign;
  glNamedBufferSubData(m_uVertexBuffer, GLintptr(uBase), GLsizeiptr(uVertexBytes), draw.pVertices);
  glVertexArrayVertexBuffer(uVao, 0, m_uVertexBuffer, GLintptr(uBase), GLsizei(draw.uStride));
  if (!draw.pIndices) {
    glDrawArrays(PrimitiveOf(draw.type), 0, GLsizei(draw.uVertices));
    return;
  }
  glNamedBufferSubData(m_uVertexBuffer, GLintptr(uBase + uVertexSpan), GLsizeiptr(draw.uIndexCount) * 2,
                       draw.pIndices);
  glVertexArrayElementBuffer(uVao, m_uVertexBuffer);
  glDrawElements(PrimitiveOf(draw.type), GLsizei(draw.uIndexCount), GL_UNSIGNED_SHORT,
                 reinterpret_cast<const void*>(uBase + uVertexSpan));
}

// The back buffer's row 0 is the top row; the window's framebuffer counts rows
// from the bottom, so the blit turns the image over. Headless, Present only
// counts: the image stays in the back buffer for read-back.
void GLDevice::DoPresent()
{
  if (!m_pContext->HasWindow())
    return;
  int nWidth = 0, nHeight = 0;
  m_pContext->GetDrawableSize(nWidth, nHeight);
  const D3DSURFACE_DESC& d = BackBuffer()->Desc();
  BindDrawFramebuffer(0);
  m_Applied.bValid = false;
  glDisable(GL_FRAMEBUFFER_SRGB);
  glDisable(GL_SCISSOR_TEST);
  glColorMaski(0, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  // A ramp needs a pass of its own; without one a blit turns the image over.
  if (m_bRampActive)
    DrawPresentPass(0, nWidth, nHeight);
  else
    glBlitNamedFramebuffer(FramebufferFor(BackBuffer(), nullptr, nullptr), 0, 0, 0, GLint(d.Width), GLint(d.Height),
                           0, nHeight, nWidth, 0, GL_COLOR_BUFFER_BIT, GL_LINEAR);
  m_pContext->Swap();
}

void GLDevice::BindDrawFramebuffer(uint32_t uFramebuffer)
{
  if (uFramebuffer == m_Applied.uDrawFramebuffer)
    return;
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, uFramebuffer);
  m_Applied.uDrawFramebuffer = uFramebuffer;
}

// True when the state cache already matches what GL holds; else records it.
bool GLDevice::StateAlreadyApplied()
{
  const DeviceState& s = State();
  AppliedState& a = m_Applied;
  if (a.bValid && std::memcmp(a.renderStates, s.renderStates, sizeof a.renderStates) == 0 &&
      std::memcmp(&a.viewport, &s.viewport, sizeof a.viewport) == 0 &&
      std::memcmp(&a.scissor, &s.scissor, sizeof a.scissor) == 0 && a.pTargets[0] == s.pTargets[0] &&
      a.pTargets[1] == s.pTargets[1] && a.pDepth == s.pDepth)
    return true;
  std::memcpy(a.renderStates, s.renderStates, sizeof a.renderStates);
  a.viewport = s.viewport;
  a.scissor = s.scissor;
  a.pTargets[0] = s.pTargets[0];
  a.pTargets[1] = s.pTargets[1];
  a.pDepth = s.pDepth;
  a.bValid = true;
  return false;
}

void GLDevice::ApplyDrawState()
{
  if (StateAlreadyApplied())
    return;
  const DeviceState& s = State();
  const DWORD* rs = s.renderStates;
  const D3DVIEWPORT9& v = s.viewport;
  glViewport(GLint(v.X), GLint(v.Y), GLsizei(v.Width), GLsizei(v.Height));
  glDepthRangef(v.MinZ, v.MaxZ);
  (rs[D3DRS_SCISSORTESTENABLE] ? glEnable : glDisable)(GL_SCISSOR_TEST);
  glScissor(s.scissor.left, s.scissor.top, s.scissor.right - s.scissor.left, s.scissor.bottom - s.scissor.top);
  // Front faces are clockwise, as D3D's: CULL_CCW drops GL's back faces.
  (rs[D3DRS_CULLMODE] == D3DCULL_NONE ? glDisable : glEnable)(GL_CULL_FACE);
  glCullFace(rs[D3DRS_CULLMODE] == D3DCULL_CW ? GL_FRONT : GL_BACK);
  (rs[D3DRS_ZENABLE] && s.pDepth ? glEnable : glDisable)(GL_DEPTH_TEST);
  glDepthFunc(CompareOf(rs[D3DRS_ZFUNC]));
  glDepthMask(rs[D3DRS_ZWRITEENABLE] ? GL_TRUE : GL_FALSE);
  static const GLenum kFill[] = {GL_POINT, GL_LINE, GL_FILL};
  DWORD uFill = rs[D3DRS_FILLMODE];
  glPolygonMode(GL_FRONT_AND_BACK, uFill >= 1 && uFill <= 3 ? kFill[uFill - 1] : GL_FILL);
  float fPointSize = 1.0f;
  std::memcpy(&fPointSize, &rs[D3DRS_POINTSIZE], 4);
  glPointSize(fPointSize >= 1.0f ? std::min(fPointSize, 256.0f) : 1.0f); // NaN gives 1 too
  ApplyBlendState();
  ApplyStencilState();
  ApplyDepthBias();
  float fCentre = Config().d3d9PixelCenters ? 0.5f : 0.0f;
  glProgramUniform4f(m_uProgram, m_nAlphaTestLoc, rs[D3DRS_ALPHATESTENABLE] ? 1.0f : 0.0f,
                     float(rs[D3DRS_ALPHAFUNC]), float(rs[D3DRS_ALPHAREF] & 0xFF) / 255.0f, 0.0f);
  glProgramUniform1f(m_uProgram, m_nCentreLoc, fCentre);
}

// Blending and colour writes; a target without alpha (X8) keeps its alpha.
void GLDevice::ApplyBlendState()
{
  const DeviceState& s = State();
  const DWORD* rs = s.renderStates;
  bool bAlpha = HasAlpha(s.pTargets[0]);
  (rs[D3DRS_ALPHABLENDENABLE] ? glEnable : glDisable)(GL_BLEND);
  GLenum uSrc = BlendOf(rs[D3DRS_SRCBLEND], bAlpha), uDst = BlendOf(rs[D3DRS_DESTBLEND], bAlpha);
  GLenum uOp = BlendOpOf(rs[D3DRS_BLENDOP]);
  // Without separate alpha blending, alpha blends with the colour's factors.
  GLenum uSrcAlpha = uSrc, uDstAlpha = uDst, uOpAlpha = uOp;
  if (rs[D3DRS_SEPARATEALPHABLENDENABLE]) {
    uSrcAlpha = BlendOf(rs[D3DRS_SRCBLENDALPHA], bAlpha);
    uDstAlpha = BlendOf(rs[D3DRS_DESTBLENDALPHA], bAlpha);
    uOpAlpha = BlendOpOf(rs[D3DRS_BLENDOPALPHA]);
  }
  glBlendFuncSeparate(uSrc, uDst, uSrcAlpha, uDstAlpha);
  glBlendEquationSeparate(uOp, uOpAlpha);
  D3DCOLOR f = rs[D3DRS_BLENDFACTOR];
  glBlendColor(float((f >> 16) & 0xFF) / 255.0f, float((f >> 8) & 0xFF) / 255.0f, float(f & 0xFF) / 255.0f,
               float(f >> 24) / 255.0f);
  ApplyColorMask(0, rs[D3DRS_COLORWRITEENABLE], bAlpha);
  ApplyColorMask(1, rs[D3DRS_COLORWRITEENABLE1], HasAlpha(s.pTargets[1]));
  (rs[D3DRS_SRGBWRITEENABLE] ? glEnable : glDisable)(GL_FRAMEBUFFER_SRGB);
}

// D3D's bias is a fraction of the depth range; GL's units are steps of the
// depth buffer, so the bias is scaled by the buffer's resolution.
void GLDevice::ApplyDepthBias()
{
  const DeviceState& s = State();
  float fBias = 0.0f, fSlope = 0.0f;
  std::memcpy(&fBias, &s.renderStates[D3DRS_DEPTHBIAS], 4);
  std::memcpy(&fSlope, &s.renderStates[D3DRS_SLOPESCALEDEPTHBIAS], 4);
  bool bOn = (fBias != 0.0f || fSlope != 0.0f) && s.pDepth;
  (bOn ? glEnable : glDisable)(GL_POLYGON_OFFSET_FILL);
  if (bOn) {
    float fSteps = s.pDepth->Desc().Format == D3DFMT_D16 ? 65536.0f : 16777216.0f;
    glPolygonOffset(fSlope, fBias * fSteps);
  }
}

// D3D9's one-sided stencil: both faces take the same test and operations.
void GLDevice::ApplyStencilState()
{
  const DWORD* rs = State().renderStates;
  (rs[D3DRS_STENCILENABLE] ? glEnable : glDisable)(GL_STENCIL_TEST);
  glStencilFuncSeparate(GL_FRONT_AND_BACK, CompareOf(rs[D3DRS_STENCILFUNC]), GLint(rs[D3DRS_STENCILREF] & 0xFF),
                        rs[D3DRS_STENCILMASK]);
  glStencilOpSeparate(GL_FRONT_AND_BACK, StencilOpOf(rs[D3DRS_STENCILFAIL]), StencilOpOf(rs[D3DRS_STENCILZFAIL]),
                      StencilOpOf(rs[D3DRS_STENCILPASS]));
  glStencilMaskSeparate(GL_FRONT_AND_BACK, rs[D3DRS_STENCILWRITEMASK]);
}

void GLDevice::ApplySampler(uint32_t uUnit, bool bCompare)
{
  const DeviceState& s = State();
  GLuint uTexture = s.pTextures[uUnit] ? s.pTextures[uUnit]->m_uBackend : 0;
  if (uTexture != m_Applied.uTextures[uUnit]) {
    glBindTextureUnit(uUnit, uTexture);
    m_Applied.uTextures[uUnit] = uTexture;
  }
  const DWORD* ss = s.samplerStates[uUnit];
  if (m_Applied.bSamplerValid[uUnit] && m_Applied.bCompare[uUnit] == bCompare &&
      std::memcmp(m_Applied.samplerStates[uUnit], ss, sizeof s.samplerStates[0]) == 0)
    return;
  std::memcpy(m_Applied.samplerStates[uUnit], ss, sizeof s.samplerStates[0]);
  m_Applied.bSamplerValid[uUnit] = true;
  m_Applied.bCompare[uUnit] = bCompare;
  GLuint uSampler = m_uSamplers[uUnit];
  glSamplerParameteri(uSampler, GL_TEXTURE_COMPARE_MODE, bCompare ? GL_COMPARE_REF_TO_TEXTURE : GL_NONE);
  glSamplerParameteri(uSampler, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
  glSamplerParameteri(uSampler, GL_TEXTURE_MIN_FILTER, GLint(MinFilterOf(ss[D3DSAMP_MINFILTER], ss[D3DSAMP_MIPFILTER])));
  glSamplerParameteri(uSampler, GL_TEXTURE_MAG_FILTER, ss[D3DSAMP_MAGFILTER] == D3DTEXF_POINT ? GL_NEAREST : GL_LINEAR);
  glSamplerParameteri(uSampler, GL_TEXTURE_WRAP_S, GLint(AddressOf(ss[D3DSAMP_ADDRESSU])));
  glSamplerParameteri(uSampler, GL_TEXTURE_WRAP_T, GLint(AddressOf(ss[D3DSAMP_ADDRESSV])));
  glSamplerParameteri(uSampler, GL_TEXTURE_WRAP_R, GLint(AddressOf(ss[D3DSAMP_ADDRESSW])));
  D3DCOLOR b = ss[D3DSAMP_BORDERCOLOR];
  const float border[4] = {float((b >> 16) & 0xFF) / 255.0f, float((b >> 8) & 0xFF) / 255.0f, float(b & 0xFF) / 255.0f,
                           float(b >> 24) / 255.0f};
  glSamplerParameterfv(uSampler, GL_TEXTURE_BORDER_COLOR, border);
  glSamplerParameteri(uSampler, GL_TEXTURE_MIN_LOD, GLint(ss[D3DSAMP_MAXMIPLEVEL]));
  glSamplerParameteri(uSampler, kSrgbDecode, GLint(ss[D3DSAMP_SRGBTEXTURE] ? kDecode : kSkipDecode));
}

} // namespace Vistra::vd3d
