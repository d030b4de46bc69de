// The GL back end's buffers and the draws that read them: one GL buffer per
// device buffer, unlocked ranges sent with glNamedBufferSubData, and vertex
// array bindings changed only where the streams changed.
#include <cstring>

#include "Corvel/core/crChannels.h"
#include "Corvel/core/crDebug.h"
#include "Vistra/device/gl/vdGLDevice.h"
#include "Vistra/device/gl/vdGLFunctions.h"
#include "Vistra/device/gl/vdGLMapping.h"
#include "Vistra/device/vdBuffers.h"

namespace Vistra::vd3d {

using namespace gl;

namespace {

constexpr DWORD kStreamFreqFlags = D3DSTREAMSOURCE_INDEXEDDATA | D3DSTREAMSOURCE_INSTANCEDATA;
constexpr DWORD kFixedFunctionFVF = D3DFVF_XYZRHW | D3DFVF_TEX1;
constexpr uint32_t kUnknownElements = ~0u; // no GL name: the element binding must be set again

} // namespace

void GLDevice::CreateStorage(BufferObject& buffer)
{
  GLuint uBuffer = 0;
  glCreateBuffers(1, &uBuffer);
  glNamedBufferStorage(uBuffer, GLsizeiptr(buffer.Length()), buffer.Bytes().data(), GL_DYNAMIC_STORAGE_BIT);
  buffer.m_uBackend = uBuffer;
}

// GL hands a deleted name out again: no vertex array may still be thought to hold it.
void GLDevice::ForgetBuffer(BufferObject& buffer)
{
  for (auto& [uVao, v] : m_VaoStreams) {
    for (uint32_t& u : v.uBuffer)
      u = u == buffer.m_uBackend ? 0 : u;
    v.uElements = v.uElements == buffer.m_uBackend ? kUnknownElements : v.uElements;
  }
  glDeleteBuffers(1, &buffer.m_uBackend);
  buffer.m_uBackend = 0;
}

void GLDevice::OnBufferUnlocked(BufferObject& buffer, UINT uOffset, UINT uSize)
{
  if (buffer.m_uBackend)
    glNamedBufferSubData(buffer.m_uBackend, GLintptr(uOffset), GLsizeiptr(uSize), buffer.Bytes().data() + uOffset);
}

void GLDevice::BindStreams(uint32_t uVao, bool bIndexed, bool bInstanced)
{
  VaoStreams& v = m_VaoStreams[uVao];
  // Another draw since our last one may have pointed stream 0 and the
  // indices at its own ring: both are bound again.
  if (m_uLastBufferDraw + 1 != Counters().uDraws) {
    for (auto& [uKey, other] : m_VaoStreams) {
      other.uBuffer[0] = 0;
      other.uElements = kUnknownElements;
    }
  }
  m_uLastBufferDraw = Counters().uDraws;
  for (uint32_t i = 0; i < kStreamCount; ++i)
    BindStream(uVao, v, i, bInstanced);
  GLuint uElements = bIndexed ? State().pIndices->m_uBackend : v.uElements;
  if (uElements != v.uElements) {
    glVertexArrayElementBuffer(uVao, uElements);
    v.uElements = uElements;
  }
}

// A stream without a buffer has its elements disabled: they read (0, 0, 0, 1).
void GLDevice::BindStream(uint32_t uVao, VaoStreams& v, uint32_t i, bool bInstanced)
{
  const StreamSource& stream = State().streams[i];
  GLuint uBuffer = stream.pBuffer ? stream.pBuffer->m_uBackend : 0;
  bool bEnable = uBuffer != 0 || i == 0;
  if (bEnable != v.bEnabled[i]) {
    for (auto [uStream, uLocation] : v.attribs) {
      if (uStream == i)
        (bEnable ? glEnableVertexArrayAttrib : glDisableVertexArrayAttrib)(uVao, uLocation);
    }
    v.bEnabled[i] = bEnable;
  }
  if (uBuffer && (v.uBuffer[i] != uBuffer || v.uOffset[i] != stream.uOffset || v.uStride[i] != stream.uStride)) {
    glVertexArrayVertexBuffer(uVao, i, uBuffer, GLintptr(stream.uOffset), GLsizei(stream.uStride));
    v.uBuffer[i] = uBuffer;
    v.uOffset[i] = stream.uOffset;
    v.uStride[i] = stream.uStride;
  }
  DWORD uFreq = State().streamFreq[i];
  uint32_t uDivisor = bInstanced && (uFreq & D3DSTREAMSOURCE_INSTANCEDATA) ? uFreq & ~kStreamFreqFlags : 0;
  if (uDivisor != v.uDivisor[i]) {
    glVertexArrayBindingDivisor(uVao, i, uDivisor);
    v.uDivisor[i] = uDivisor;
  }
}

void GLDevice::IssueBufferDraw(const BufferDraw& d)
{
  GLenum mode = PrimitiveOf(d.type);
  if (!d.bIndexed) {
    glDrawArrays(mode, GLint(d.uFirst), GLsizei(d.uCount));
    return;
  }
  const void* pStart = reinterpret_cast<const void*>(uintptr_t(d.uFirst) * 2);
  if (d.uInstances > 1)
    glDrawElementsInstancedBaseVertex(mode, GLsizei(d.uCount), GL_UNSIGNED_SHORT, pStart, GLsizei(d.uInstances),
                                      d.nBaseVertex);
  else
    glDrawElementsBaseVertex(mode, GLsizei(d.uCount), GL_UNSIGNED_SHORT, pStart, d.nBaseVertex);
}

// The fixed-function path keeps its program and vertex array bound; a
// shader draw binds its own and gives them back.
void GLDevice::DoBufferDraw(const BufferDraw& draw)
{
  const DeviceState& s = State();
  // Stream 0 asking for indexed instances turns instance data on, even for one instance.
  bool bInstanced = draw.bIndexed && (s.streamFreq[0] & D3DSTREAMSOURCE_INDEXEDDATA);
  if (!s.pVS) {
    if (!PrepareFixedFunctionDraw())
      return;
    BindStreams(m_uVao, draw.bIndexed, bInstanced);
    IssueBufferDraw(draw);
    return;
  }
  uint32_t uProgram = 0, uVao = 0;
  bool bClip = false;
  if (!PrepareShaderDraw(&uProgram, &uVao, &bClip))
    return;
  glUseProgram(uProgram);
  glBindVertexArray(uVao);
  BindStreams(uVao, draw.bIndexed, bInstanced);
  IssueBufferDraw(draw);
  if (bClip)
    glDisable(GL_CLIP_DISTANCE0);
  glUseProgram(m_uProgram);
  glBindVertexArray(m_uVao);
}

// Pre-transformed, textured vertices only.
bool GLDevice::PrepareFixedFunctionDraw()
{
  const DeviceState& s = State();
  if (s.uFVF != kFixedFunctionFVF) {
    if (!m_bWarnedDraw)
      CR_PRINT_ERROR(Corvel::g_chDX9, "GL draws only pre-transformed textured vertices without shaders\n");
    m_bWarnedDraw = true;
    return false;
  }
  ApplyFixedFunctionState();
  return true;
}

// The program and vertex array of the bound shaders and declaration, with
// the state, registers, samplers and clip plane applied (*pClip: the plane
// is on until the draw ends); false when they cannot draw.
bool GLDevice::PrepareShaderDraw(uint32_t* pProgram, uint32_t* pVao, bool* pClip)
{
  const DeviceState& s = State();
  if (!s.pDecl || !s.pVS->m_uBackend)
    return false;
  *pProgram =
      ProgramFor(*s.pVS, s.pPS && s.pPS->m_uBackend ? s.pPS : nullptr, s.renderStates[D3DRS_ALPHATESTENABLE] != 0);
  if (!*pProgram)
    return false;
  *pVao = VertexArrayFor(*s.pDecl);
  BindDrawFramebuffer(FramebufferFor(s.pTargets[0], s.pTargets[1], s.pDepth));
  ApplyDrawState();
  UploadShaderConstants();
  *pClip = ApplyProgramUnits(*pProgram);
  return true;
}

} // namespace Vistra::vd3d
