// The GL back end's shader path: shader objects compiled at creation, one
// linked program per (vertex, pixel) pair, one vertex array per declaration,
// the two register files and the layer's block in uniform buffers.
#include <cstring>

#include "Corvel/core/crChannels.h"
#include "Corvel/core/crDebug.h"
#include "Vistra/device/gl/vdGLDevice.h"
#include "Vistra/device/gl/vdGLFunctions.h"
#include "Vistra/device/gl/vdGLMapping.h"
#include "Vistra/device/vdFxCompiler.h"

namespace Vistra::vd3d {

using namespace gl;

namespace {

constexpr GLuint kLayerBinding = 2;
// Each register file is a ring of whole copies: a changed file goes into the
// next slot, so a draw GL has not finished keeps reading its own copy.
// Slots are multiples of 256 bytes (3.5 and 4 KiB), GL's largest UBO offset alignment.
constexpr uint32_t kRegisterSlots = 64;

// Depth-only draws and passes without a pixel program.
const char* const kNullFragment = R"(#version 450 core
layout(location = 0) out vec4 fx_Color0;
void main() { fx_Color0 = vec4(1.0); }
)";

// Depth copies between different formats: every fragment takes the source's
// depth (sample 0 of a multisampled one) at its own position.
const char* const kDepthCopyVertex = R"(#version 450 core
void main()
{
  vec2 p = vec2(gl_VertexID == 1 ? 3.0 : -1.0, gl_VertexID == 2 ? 3.0 : -1.0);
  gl_Position = vec4(p, 0.0, 1.0);
}
)";
const char* const kDepthCopyFragment[2] = {R"(#version 450 core
layout(binding = 0) uniform sampler2D src;
void main() { gl_FragDepth = texelFetch(src, ivec2(gl_FragCoord.xy), 0).r; }
)",
                                           R"(#version 450 core
layout(binding = 0) uniform sampler2DMS src;
void main() { gl_FragDepth = texelFetch(src, ivec2(gl_FragCoord.xy), 0).r; }
)"};

// Colour into a multisampled target, which a blit cannot write: every
// sample takes its pixel's texel.
const char* const kColourCopyFragment = R"(#version 450 core
layout(binding = 0) uniform sampler2D src;
layout(location = 0) out vec4 fx_Color0;
void main() { fx_Color0 = texelFetch(src, ivec2(gl_FragCoord.xy), 0); }
)";

// Present: the back buffer turned over for a window (row 0 at the bottom),
// each channel through its ramp when one is set.
const char* const kPresentFragment = R"(#version 450 core
layout(binding = 0) uniform sampler2D backBuffer;
layout(binding = 1) uniform sampler2D ramp;
uniform vec2 uSize;
uniform int uUseRamp;
layout(location = 0) out vec4 colour;
void main()
{
  vec4 c = texture(backBuffer, vec2(gl_FragCoord.x / uSize.x, 1.0 - gl_FragCoord.y / uSize.y));
  if (uUseRamp != 0) {
    ivec3 i = ivec3(round(clamp(c.rgb, 0.0, 1.0) * 255.0));
    c.rgb = vec3(texelFetch(ramp, ivec2(i.r, 0), 0).r, texelFetch(ramp, ivec2(i.g, 0), 0).g,
                 texelFetch(ramp, ivec2(i.b, 0), 0).b);
  }
  colour = vec4(c.rgb, 1.0);
}
)";

GLuint LinkProgram(const char* pVertex, const char* pFragment, std::string* pWhy)
{
  GLuint uProgram = glCreateProgram();
  for (auto [stage, pSource] : {std::pair{GL_VERTEX_SHADER, pVertex}, {GL_FRAGMENT_SHADER, pFragment}}) {
    GLuint uShader = glCreateShader(stage);
    glShaderSource(uShader, 1, &pSource, nullptr);
    glCompileShader(uShader);
    glAttachShader(uProgram, uShader);
    glDeleteShader(uShader);
  }
  glLinkProgram(uProgram);
  GLint nOk = 0;
  glGetProgramiv(uProgram, GL_LINK_STATUS, &nOk);
  if (!nOk) {
    char szLog[1024] = {};
    glGetProgramInfoLog(uProgram, sizeof szLog, nullptr, szLog);
    *pWhy = std::string("depth copy program: ") + szLog;
    glDeleteProgram(uProgram);
    return 0;
  }
  return uProgram;
}

// Vertex input locations by declaration usage.
int LocationOf(const D3DVERTEXELEMENT9& e)
{
  switch (e.Usage) {
  case D3DDECLUSAGE_POSITION:
  case D3DDECLUSAGE_POSITIONT: return 0;
  case D3DDECLUSAGE_BLENDWEIGHT: return 1;
  case D3DDECLUSAGE_BLENDINDICES: return 2;
  case D3DDECLUSAGE_NORMAL: return 3;
  case D3DDECLUSAGE_COLOR: return e.UsageIndex < 2 ? 4 + e.UsageIndex : -1;
  case D3DDECLUSAGE_TEXCOORD: return e.UsageIndex < 8 ? 8 + e.UsageIndex : -1;
  default: return -1;
  }
}

struct AttribFormat
{
  GLint size;
  GLenum type;
  GLboolean bNormalised;
};

// D3DCOLOR reads as BGRA bytes (red from byte 2); SHORT and UBYTE4 stay whole numbers.
bool FormatOfElement(uint8_t type, AttribFormat* pFormat)
{
  switch (type) {
  case D3DDECLTYPE_FLOAT1: *pFormat = {1, GL_FLOAT, GL_FALSE}; return true;
  case D3DDECLTYPE_FLOAT2: *pFormat = {2, GL_FLOAT, GL_FALSE}; return true;
  case D3DDECLTYPE_FLOAT3: *pFormat = {3, GL_FLOAT, GL_FALSE}; return true;
  case D3DDECLTYPE_FLOAT4: *pFormat = {4, GL_FLOAT, GL_FALSE}; return true;
  case D3DDECLTYPE_D3DCOLOR: *pFormat = {GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE}; return true;
  case D3DDECLTYPE_UBYTE4: *pFormat = {4, GL_UNSIGNED_BYTE, GL_FALSE}; return true;
  case D3DDECLTYPE_UBYTE4N: *pFormat = {4, GL_UNSIGNED_BYTE, GL_TRUE}; return true;
  case D3DDECLTYPE_SHORT2: *pFormat = {2, GL_SHORT, GL_FALSE}; return true;
  case D3DDECLTYPE_SHORT4: *pFormat = {4, GL_SHORT, GL_FALSE}; return true;
  case D3DDECLTYPE_SHORT2N: *pFormat = {2, GL_SHORT, GL_TRUE}; return true;
  case D3DDECLTYPE_SHORT4N: *pFormat = {4, GL_SHORT, GL_TRUE}; return true;
  default: return false;
  }
}

// A new GL shader of the stage from the text, compiled; its status is the caller's to read.
GLuint CompileStageText(GLenum uStage, const std::string& source)
{
  GLuint uShader = glCreateShader(uStage);
  const char* pSource = source.c_str();
  glShaderSource(uShader, 1, &pSource, nullptr);
  glCompileShader(uShader);
  return uShader;
}

std::string ShaderLog(GLuint uShader)
{
  GLint nLength = 0;
  glGetShaderiv(uShader, GL_INFO_LOG_LENGTH, &nLength);
  std::string log(size_t(std::max(nLength, 1)), '\0');
  glGetShaderInfoLog(uShader, GLsizei(log.size()), nullptr, log.data());
  log.resize(std::strlen(log.c_str()));
  return log;
}

} // namespace

bool GLDevice::BuildProgramSupport(std::string* pWhy)
{
  m_uNullFragment = glCreateShader(GL_FRAGMENT_SHADER);
  glShaderSource(m_uNullFragment, 1, &kNullFragment, nullptr);
  glCompileShader(m_uNullFragment);
  GLint nOk = 0;
  glGetShaderiv(m_uNullFragment, GL_COMPILE_STATUS, &nOk);
  if (!nOk) {
    *pWhy = "built-in fragment shader: " + ShaderLog(m_uNullFragment);
    return false;
  }
  const GLsizeiptr sizes[2] = {GLsizeiptr(kVsConstantCount) * 16, GLsizeiptr(kPsConstantCount) * 16};
  glCreateBuffers(2, m_uRegisterBuffers);
  for (int i = 0; i < 2; ++i) {
    glNamedBufferData(m_uRegisterBuffers[i], sizes[i] * kRegisterSlots, nullptr, GL_STREAM_DRAW);
    glBindBufferRange(GL_UNIFORM_BUFFER, GLuint(i), m_uRegisterBuffers[i], 0, sizes[i]);
  }
  for (int i = 0; i < 2; ++i) {
    m_uDepthCopy[i] = LinkProgram(kDepthCopyVertex, kDepthCopyFragment[i], pWhy);
    if (!m_uDepthCopy[i])
      return false;
  }
  m_uColourCopy = LinkProgram(kDepthCopyVertex, kColourCopyFragment, pWhy);
  if (!m_uColourCopy)
    return false;
  glCreateVertexArrays(1, &m_uEmptyVao);
  m_uPresentProgram = LinkProgram(kDepthCopyVertex, kPresentFragment, pWhy);
  if (!m_uPresentProgram)
    return false;
  glCreateTextures(GL_TEXTURE_2D, 1, &m_uRampTexture);
  glTextureStorage2D(m_uRampTexture, 1, GL_RGBA16, 256, 1);
  glCreateSamplers(1, &m_uPresentSampler);
  glSamplerParameteri(m_uPresentSampler, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glSamplerParameteri(m_uPresentSampler, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glSamplerParameteri(m_uPresentSampler, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glSamplerParameteri(m_uPresentSampler, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glSamplerParameteri(m_uPresentSampler, 0x8A48 /* SRGB decode */, 0x8A4A /* skip: bytes as stored */);
  glCreateBuffers(1, &m_uLayerBuffer);
  glNamedBufferData(m_uLayerBuffer, sizeof m_SentLayer, nullptr, GL_DYNAMIC_DRAW);
  glBindBufferBase(GL_UNIFORM_BUFFER, kLayerBinding, m_uLayerBuffer);
  return true;
}

void GLDevice::CompileShader(Shader& shader)
{
  GLuint uShader = CompileStageText(shader.IsPixel() ? GL_FRAGMENT_SHADER : GL_VERTEX_SHADER, shader.Source());
  GLint nOk = 0;
  glGetShaderiv(uShader, GL_COMPILE_STATUS, &nOk);
  if (!nOk) {
    shader.m_bFailed = true;
    shader.m_Log = ShaderLog(uShader);
    glDeleteShader(uShader);
    return;
  }
  shader.m_uBackend = uShader;
}

// The fragment shader a draw links: without the alpha test when it is off.
// A shader that may discard makes llvmpipe test depth early but write it
// late, and never take a draw over a whole tile as opaque (which drops the
// tile's earlier work): the discard is compiled in only where a draw needs it.
uint32_t GLDevice::FragmentFor(const Shader& ps, bool bAlphaTest)
{
  if (bAlphaTest)
    return ps.m_uBackend;
  auto [it, bNew] = m_NoAlphaTest.try_emplace(&ps, ps.m_uBackend);
  if (!bNew)
    return it->second;
  const std::string source = fx::WithoutAlphaTest(ps.Source());
  if (source.empty())
    return it->second;
  GLuint uShader = CompileStageText(GL_FRAGMENT_SHADER, source);
  GLint nOk = 0;
  glGetShaderiv(uShader, GL_COMPILE_STATUS, &nOk);
  if (!nOk) { // the shader with the test still draws right
    CR_PRINT_ERROR(Corvel::g_chDX9, "%s without its alpha test: %s\n", ps.Name().c_str(), ShaderLog(uShader).c_str());
    glDeleteShader(uShader);
    return it->second;
  }
  it->second = uShader;
  return uShader;
}

void GLDevice::ForgetShader(const Shader& shader)
{
  for (auto it = m_Programs.begin(); it != m_Programs.end();) {
    if (std::get<0>(it->first) == &shader || std::get<1>(it->first) == &shader) {
      m_ShadowUnits.erase(it->second);
      glDeleteProgram(it->second);
      it = m_Programs.erase(it);
    } else {
      ++it;
    }
  }
  if (auto it = m_NoAlphaTest.find(&shader); it != m_NoAlphaTest.end()) {
    if (it->second != shader.m_uBackend)
      glDeleteShader(it->second);
    m_NoAlphaTest.erase(it);
  }
  if (shader.m_uBackend)
    glDeleteShader(shader.m_uBackend);
}

void GLDevice::ForgetDeclaration(const VertexDecl& decl)
{
  auto it = m_VertexArrays.find(&decl);
  if (it == m_VertexArrays.end())
    return;
  glDeleteVertexArrays(1, &it->second);
  m_VaoStreams.erase(it->second);
  m_VertexArrays.erase(it);
}

// The texture units a linked program samples through sampler2DShadow: their
// samplers compare (LEQUAL) instead of reading depth.
uint32_t GLDevice::ShadowUnitsOf(uint32_t uProgram)
{
  GLint nUniforms = 0;
  glGetProgramiv(uProgram, GL_ACTIVE_UNIFORMS, &nUniforms);
  uint32_t uMask = 0;
  for (GLint i = 0; i < nUniforms; ++i) {
    char szName[256];
    GLint nSize = 0;
    GLenum uType = 0;
    glGetActiveUniform(uProgram, GLuint(i), sizeof szName, nullptr, &nSize, &uType, szName);
    if (uType != GL_SAMPLER_2D_SHADOW)
      continue;
    GLint nUnit = -1;
    glGetUniformiv(uProgram, glGetUniformLocation(uProgram, szName), &nUnit);
    if (nUnit >= 0 && nUnit < GLint(kSamplerCount))
      uMask |= 1u << nUnit;
  }
  return uMask;
}

uint32_t GLDevice::ProgramFor(const Shader& vs, const Shader* pPs, bool bAlphaTest)
{
  const uint32_t uFragment = pPs ? FragmentFor(*pPs, bAlphaTest) : m_uNullFragment;
  const ProgramKey key{&vs, pPs, uFragment};
  if (auto it = m_Programs.find(key); it != m_Programs.end())
    return it->second;
  GLuint uProgram = glCreateProgram();
  glAttachShader(uProgram, vs.m_uBackend);
  glAttachShader(uProgram, uFragment);
  glLinkProgram(uProgram);
  GLint nOk = 0;
  glGetProgramiv(uProgram, GL_LINK_STATUS, &nOk);
  if (!nOk) {
    char szLog[2048] = {};
    glGetProgramInfoLog(uProgram, sizeof szLog, nullptr, szLog);
    CR_PRINT_ERROR(Corvel::g_chDX9, "%s and %s do not link: %s\n", vs.Name().c_str(),
                   pPs ? pPs->Name().c_str() : "the built-in fragment", szLog);
    glDeleteProgram(uProgram);
    uProgram = 0;
  }
  m_Programs[key] = uProgram;
  if (uProgram)
    m_ShadowUnits[uProgram] = ShadowUnitsOf(uProgram);
  return uProgram;
}

// One vertex array per declaration, binding = stream. Only stream 0 carries
// data in an immediate draw: other streams' elements read (0, 0, 0, 1).
uint32_t GLDevice::VertexArrayFor(const VertexDecl& decl)
{
  if (auto it = m_VertexArrays.find(&decl); it != m_VertexArrays.end())
    return it->second;
  GLuint uVao = 0;
  glCreateVertexArrays(1, &uVao);
  for (const D3DVERTEXELEMENT9& e : decl.Elements()) {
    AttribFormat f;
    int nLocation = LocationOf(e);
    if (nLocation < 0 || !FormatOfElement(e.Type, &f))
      continue;
    // Elements of streams 1-3 stay disabled, reading (0, 0, 0, 1), until a
    // stream draw finds a buffer on their stream.
    if (e.Stream == 0)
      glEnableVertexArrayAttrib(uVao, GLuint(nLocation));
    glVertexArrayAttribFormat(uVao, GLuint(nLocation), f.size, f.type, f.bNormalised, e.Offset);
    glVertexArrayAttribBinding(uVao, GLuint(nLocation), e.Stream);
    m_VaoStreams[uVao].attribs.emplace_back(e.Stream, GLuint(nLocation));
  }
  m_VertexArrays[&decl] = uVao;
  return uVao;
}

// The register files go out whole when they changed; the layer's block holds
// the pixel-centre shift, the alpha test and the clip plane.
void GLDevice::UploadShaderConstants()
{
  const DeviceState& s = State();
  const float* files[2] = {&s.vsConstants[0][0], &s.psConstants[0][0]};
  const size_t counts[2] = {size_t(kVsConstantCount) * 4, size_t(kPsConstantCount) * 4};
  for (int i = 0; i < 2; ++i) {
    std::vector<float>& sent = m_SentRegisters[i];
    if (sent.size() == counts[i] && std::memcmp(sent.data(), files[i], counts[i] * 4) == 0)
      continue;
    sent.assign(files[i], files[i] + counts[i]);
    uint32_t& uSlot = m_uRegisterSlot[i];
    if (++uSlot == kRegisterSlots) { // round again: earlier draws keep the storage they read
      glInvalidateBufferData(m_uRegisterBuffers[i]);
      uSlot = 0;
    }
    GLsizeiptr uBytes = GLsizeiptr(counts[i] * 4);
    glNamedBufferSubData(m_uRegisterBuffers[i], GLintptr(uSlot) * uBytes, uBytes, files[i]);
    glBindBufferRange(GL_UNIFORM_BUFFER, GLuint(i), m_uRegisterBuffers[i], GLintptr(uSlot) * uBytes, uBytes);
  }
  const DWORD* rs = s.renderStates;
  bool bCentres = Config().d3d9PixelCenters;
  // A disabled plane goes out as zeros: a zero distance clips nothing, whatever GL makes of the switch.
  bool bClip = (rs[D3DRS_CLIPPLANEENABLE] & 1) != 0;
  float layer[12] = {bCentres ? 1.0f / float(s.viewport.Width) : 0.0f,
                     bCentres ? -1.0f / float(s.viewport.Height) : 0.0f,
                     0.0f,
                     0.0f,
                     rs[D3DRS_ALPHATESTENABLE] ? 1.0f : 0.0f,
                     float(rs[D3DRS_ALPHAFUNC]),
                     float(rs[D3DRS_ALPHAREF] & 0xFF) / 255.0f,
                     0.0f,
                     bClip ? s.clipPlane[0] : 0.0f,
                     bClip ? s.clipPlane[1] : 0.0f,
                     bClip ? s.clipPlane[2] : 0.0f,
                     bClip ? s.clipPlane[3] : 0.0f};
  if (m_bLayerSent && std::memcmp(layer, m_SentLayer, sizeof layer) == 0)
    return;
  std::memcpy(m_SentLayer, layer, sizeof layer);
  m_bLayerSent = true;
  glNamedBufferSubData(m_uLayerBuffer, 0, sizeof layer, layer);
}

// The samplers as the program reads them (sampler2DShadow units compare) and
// clip plane 0 when it is on; true when the draw clips (disable it after).
// Only shader draws clip: pre-transformed vertices ignore the plane, as in D3D9.
bool GLDevice::ApplyProgramUnits(uint32_t uProgram)
{
  uint32_t uShadowUnits = m_ShadowUnits[uProgram];
  for (uint32_t u = 0; u < kSamplerCount; ++u)
    ApplySampler(u, (uShadowUnits >> u) & 1);
  bool bClip = (State().renderStates[D3DRS_CLIPPLANEENABLE] & 1) != 0;
  if (bClip)
    glEnable(GL_CLIP_DISTANCE0);
  return bClip;
}

void GLDevice::DrawWithShaders(const Immediate& draw)
{
  const DeviceState& s = State();
  if (!s.pDecl || !s.pVS->m_uBackend) {
    if (!m_bWarnedDraw)
      CR_PRINT_ERROR(Corvel::g_chDX9, "a shader draw needs a vertex declaration\n");
    m_bWarnedDraw = true;
    return;
  }
  GLuint uProgram =
      ProgramFor(*s.pVS, s.pPS && s.pPS->m_uBackend ? s.pPS : nullptr, s.renderStates[D3DRS_ALPHATESTENABLE] != 0);
  if (!uProgram)
    return;
  GLuint uVao = VertexArrayFor(*s.pDecl);
  BindDrawFramebuffer(FramebufferFor(s.pTargets[0], s.pTargets[1], s.pDepth));
  ApplyDrawState();
  UploadShaderConstants();
  bool bClip = ApplyProgramUnits(uProgram);
  glUseProgram(uProgram);
  glBindVertexArray(uVao);
  SubmitImmediate(uVao, draw);
  if (bClip)
    glDisable(GL_CLIP_DISTANCE0);
  // The fixed-function path expects its own program and vertex array bound.
  glUseProgram(m_uProgram);
  glBindVertexArray(m_uVao);
}

void GLDevice::OnGammaRamp(const D3DGAMMARAMP& ramp, bool bIdentity)
{
  m_bRampActive = !bIdentity;
  uint16_t texels[256 * 4];
  for (int i = 0; i < 256; ++i) {
    texels[i * 4] = ramp.red[i];
    texels[i * 4 + 1] = ramp.green[i];
    texels[i * 4 + 2] = ramp.blue[i];
    texels[i * 4 + 3] = 0xFFFF;
  }
  glTextureSubImage2D(m_uRampTexture, 0, 0, 0, 256, 1, GL_RGBA, GL_UNSIGNED_SHORT, texels);
}

void GLDevice::DrawPresentPass(uint32_t uFramebuffer, int nWidth, int nHeight)
{
  int32_t nLevel = 0;
  BindDrawFramebuffer(uFramebuffer);
  m_Applied.bValid = false;
  glDisable(GL_FRAMEBUFFER_SRGB);
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_CULL_FACE);
  glDisable(GL_BLEND);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_STENCIL_TEST);
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  glColorMaski(0, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glViewport(0, 0, nWidth, nHeight);
  glBindTextureUnit(0, TextureOf(*BackBuffer(), &nLevel));
  glBindTextureUnit(1, m_uRampTexture);
  glBindSampler(0, m_uPresentSampler);
  glBindSampler(1, m_uPresentSampler);
  m_Applied.uTextures[0] = m_Applied.uTextures[1] = ~0u;
  glProgramUniform2f(m_uPresentProgram, glGetUniformLocation(m_uPresentProgram, "uSize"), float(nWidth),
                     float(nHeight));
  glProgramUniform1i(m_uPresentProgram, glGetUniformLocation(m_uPresentProgram, "uUseRamp"), m_bRampActive ? 1 : 0);
  glUseProgram(m_uPresentProgram);
  glBindVertexArray(m_uEmptyVao);
  glDrawArrays(GL_TRIANGLES, 0, 3);
  glBindSampler(0, m_uSamplers[0]);
  glBindSampler(1, m_uSamplers[1]);
  glUseProgram(m_uProgram);
  glBindVertexArray(m_uVao);
}

std::vector<uint32_t> GLDevice::ReadPresentedImage()
{
  const D3DSURFACE_DESC& d = BackBuffer()->Desc();
  GLuint uTexture = 0, uFbo = 0;
  glCreateTextures(GL_TEXTURE_2D, 1, &uTexture);
  glTextureStorage2D(uTexture, 1, GL_RGBA8, GLsizei(d.Width), GLsizei(d.Height));
  glCreateFramebuffers(1, &uFbo);
  glNamedFramebufferTexture(uFbo, GL_COLOR_ATTACHMENT0, uTexture, 0);
  DrawPresentPass(uFbo, int(d.Width), int(d.Height));
  std::vector<uint32_t> texels(size_t(d.Width) * d.Height);
  glGetTextureSubImage(uTexture, 0, 0, 0, 0, GLsizei(d.Width), GLsizei(d.Height), 1, GL_BGRA,
                       GL_UNSIGNED_INT_8_8_8_8_REV, GLsizei(texels.size() * 4), texels.data());
  BindDrawFramebuffer(0);
  glDeleteFramebuffers(1, &uFbo);
  glDeleteTextures(1, &uTexture);
  return texels;
}

// Whole-surface depth copy of equal sizes through a pass: the cached state
// is stale afterwards and the fixed-function program comes back.
void GLDevice::CopyDepthByPass(Surface& source, Surface& dest)
{
  int32_t nLevel = 0;
  GLuint uSource = TextureOf(source, &nLevel);
  if (!uSource || !TextureOf(dest, &nLevel))
    return;
  bool bMultisampled = source.Desc().MultiSampleType != D3DMULTISAMPLE_NONE;
  BindDrawFramebuffer(FramebufferFor(nullptr, nullptr, &dest));
  m_Applied.bValid = false;
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_CULL_FACE);
  glDisable(GL_BLEND);
  glDisable(GL_STENCIL_TEST);
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_ALWAYS);
  glDepthMask(GL_TRUE);
  glViewport(0, 0, GLsizei(dest.Desc().Width), GLsizei(dest.Desc().Height));
  glDepthRangef(0.0f, 1.0f);
  glBindTextureUnit(0, uSource);
  m_Applied.uTextures[0] = ~0u;
  glUseProgram(m_uDepthCopy[bMultisampled ? 1 : 0]);
  glBindVertexArray(m_uEmptyVao);
  glDrawArrays(GL_TRIANGLES, 0, 3);
  glUseProgram(m_uProgram);
  glBindVertexArray(m_uVao);
}

// The rect is the same in both surfaces. An sRGB pair decodes on the fetch
// and encodes again on the write, so the stored bytes stay as they were.
void GLDevice::CopyColourByPass(Surface& source, Surface& dest, const RECT& r)
{
  int32_t nLevel = 0;
  GLuint uSource = TextureOf(source, &nLevel);
  if (!uSource || nLevel != 0)
    return;
  BindDrawFramebuffer(FramebufferFor(&dest, nullptr, nullptr));
  m_Applied.bValid = false;
  glEnable(GL_SCISSOR_TEST);
  glScissor(r.left, r.top, r.right - r.left, r.bottom - r.top);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_STENCIL_TEST);
  glDisable(GL_CULL_FACE);
  glDisable(GL_BLEND);
  glEnable(GL_FRAMEBUFFER_SRGB);
  glColorMaski(0, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  glViewport(0, 0, GLsizei(dest.Desc().Width), GLsizei(dest.Desc().Height));
  glBindTextureUnit(0, uSource);
  m_Applied.uTextures[0] = ~0u;
  glUseProgram(m_uColourCopy);
  glBindVertexArray(m_uEmptyVao);
  glDrawArrays(GL_TRIANGLES, 0, 3);
  glUseProgram(m_uProgram);
  glBindVertexArray(m_uVao);
}

} // namespace Vistra::vd3d
