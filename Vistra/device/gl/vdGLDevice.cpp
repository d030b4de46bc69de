// The GL back end: context, storage of surfaces and textures, framebuffers,
// locks and event queries.
#include "Vistra/device/gl/vdGLDevice.h"

#include <algorithm>
#include <cstring>

#include "Corvel/core/crChannels.h"
#include "Corvel/core/crDebug.h"
#include "Vistra/device/gl/vdEGLContext.h"
#include "Vistra/device/gl/vdGLFunctions.h"
#include "Vistra/device/gl/vdGLMapping.h"
#include "Vistra/device/vdBlocks.h"
#include "Vistra/device/vdBuffers.h"
#include "Vistra/device/vdFormats.h"

namespace Vistra::vd3d {

using namespace gl;

namespace {

// CreateStorage returns early for the pools and the format refused here, so such a surface gets no
// texture name. The transfer paths test for name 0 and skip it.
bool HasGLStorage(const D3DSURFACE_DESC& desc)
{
  return desc.Pool != D3DPOOL_SYSTEMMEM && desc.Pool != D3DPOOL_SCRATCH && desc.Format != D3DFMT_NULL;
}

// glCreateTextures fixes the target without binding the texture, so the unit bindings remembered
// in m_Applied stay true. The caller still has to allocate the storage.
GLuint NewTexture(GLenum target, const GLFormat& f)
{
  GLuint uTexture = 0;
  glCreateTextures(target, 1, &uTexture);
  if (target == GL_TEXTURE_2D || target == GL_TEXTURE_3D) {
    glTextureParameteriv(uTexture, GL_TEXTURE_SWIZZLE_RGBA, f.swizzle);
    if (f.bDepth)
      glTextureParameteri(uTexture, GL_DEPTH_STENCIL_TEXTURE_MODE, GL_DEPTH_COMPONENT);
  }
  return uTexture;
}

} // namespace

GLDevice* GLDevice::Create(const DeviceConfig& config, const D3DPRESENT_PARAMETERS& params, std::string* pWhy)
{
  std::unique_ptr<Context> pContext = EglContext::Create(pWhy);
  return pContext ? Finish(new GLDevice(config, params, std::move(pContext)), pWhy) : nullptr;
}

GLDevice* GLDevice::CreateForWindow(const DeviceConfig& config, const D3DPRESENT_PARAMETERS& params,
                                    std::string* pWhy)
{
  std::unique_ptr<Context> pContext = CreateWindowContext(pWhy);
  if (!pContext)
    return nullptr;
  // The interval belongs to the current context, so it is set before the pointer moves into the
  // device. IMMEDIATE maps to 0 (no wait for the display); all other values, DEFAULT among them,
  // map to 1.
  pContext->SetSwapInterval(params.PresentationInterval == D3DPRESENT_INTERVAL_IMMEDIATE ? 0 : 1);
  return Finish(new GLDevice(config, params, std::move(pContext)), pWhy);
}

HRESULT GLDevice::Reset(D3DPRESENT_PARAMETERS* pParams)
{
  // The shared reset runs first, and the swap interval changes only when it answers S_OK; after a
  // refused Reset the old interval stays in force.
  HRESULT hr = CoreDevice::Reset(pParams);
  if (hr == S_OK)
    m_pContext->SetSwapInterval(pParams->PresentationInterval == D3DPRESENT_INTERVAL_IMMEDIATE ? 0 : 1);
  return hr;
}

// Takes over the new device and hands it on only if Init succeeds. A failed one is let go through
// Release, as a COM object is, and the reason Init wrote stays in *pWhy.
GLDevice* GLDevice::Finish(GLDevice* pDevice, std::string* pWhy)
{
  if (pDevice->Init(pWhy))
    return pDevice;
  pDevice->Release();
  return nullptr;
}

GLDevice::GLDevice(const DeviceConfig& config, const D3DPRESENT_PARAMETERS& params,
                   std::unique_ptr<Context> pContext)
    : CoreDevice(config, params, "gl"), m_pContext(std::move(pContext))
{
}

// The context goes first: it takes every GL object with it, and the shared
// destructor that follows frees only CPU memory.
GLDevice::~GLDevice() { m_pContext.reset(); }

// Kept apart from the constructor so that it can fail with a reason. The context must be current
// and its entry points loaded, since GL is called from the first line on.
bool GLDevice::Init(std::string* pWhy)
{
  glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
  glFrontFace(GL_CW);
  // Rows in the CPU copies are packed without padding. Under GL's default alignment of 4, a row of
  // three 16-bit texels (6 bytes) would be taken as 8 and each following row would shift.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  const auto* pRenderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  const bool bSoftware = pRenderer && (std::strstr(pRenderer, "llvmpipe") || std::strstr(pRenderer, "softpipe"));
  // This has to be settled before OnCreated runs for the live objects below: StorageFormat picks a
  // texture's format by it, and storage allocated with glTextureStorage cannot change format
  // later. Auto decodes only on the two software renderers matched above.
  m_bDecodeBlocks = Config().blockStorage == BlockStorage::Decoded ||
                    (Config().blockStorage == BlockStorage::Auto && bSoftware);
  if (!BuildFixedFunction(pWhy) || !BuildProgramSupport(pWhy))
    return false;
  glCreateSamplers(GLsizei(kSamplerCount), m_uSamplers);
  for (uint32_t i = 0; i < kSamplerCount; ++i)
    glBindSampler(i, m_uSamplers[i]);
  glUseProgram(m_uProgram);
  glBindVertexArray(m_uVao);
  // The shared constructor made the back buffer before this back end existed.
  for (DeviceObject* pObject : LiveObjects())
    OnCreated(*pObject);
  Surface& back = *BackBuffer();
  // New texture storage has undefined contents, so the back buffer gets a known colour: as ARGB,
  // 0xFFFF00FF is opaque magenta. Only the target flag is passed, so the depth and stencil values
  // do not matter.
  DoClear(back, {0, 0, int32_t(back.Desc().Width), int32_t(back.Desc().Height)}, D3DCLEAR_TARGET, 0xFFFF00FFu, 1.0f,
          0);
  // GL keeps an error flag until it is read, so this one check at the end also catches errors
  // raised by the calls further up.
  if (glGetError() != GL_NO_ERROR) {
    *pWhy = "GL reported an error while starting";
    return false;
  }
  return true;
}

// Gives an object its GL side according to its dynamic type. Vertex declarations and queries match
// no branch and get nothing here; a query receives its fence in OnQueryIssued.
void GLDevice::OnCreated(DeviceObject& object)
{
  if (auto* pTexture = dynamic_cast<Texture*>(&object))
    CreateStorage(*pTexture);
  else if (auto* pSurface = dynamic_cast<Surface*>(&object))
    CreateStorage(*pSurface);
  else if (auto* pShader = dynamic_cast<Shader*>(&object))
    CompileShader(*pShader);
  else if (auto* pBuffer = dynamic_cast<BufferObject*>(&object))
    CreateStorage(*pBuffer);
}

// "NULL" targets hold nothing on any device: a framebuffer with one draws depth only.
bool GLDevice::CanStore(D3DFORMAT format) const { return format == D3DFMT_NULL || FormatOf(format) != nullptr; }

// Creation has refused every format without a GL row (CanStore).
void GLDevice::CreateStorage(Surface& surface)
{
  const D3DSURFACE_DESC& d = surface.Desc();
  const GLFormat* pFormat = FormatOf(d.Format);
  if (!HasGLStorage(d) || !pFormat)
    return;
  if (d.MultiSampleType != D3DMULTISAMPLE_NONE) {
    // D3D's multisample values are the sample counts themselves (D3DMULTISAMPLE_4_SAMPLES is 4),
    // so the type is passed on as a number. GL_TRUE asks for fixed sample locations, a setting on
    // which all attachments of a framebuffer have to agree.
    surface.m_uBackend = NewTexture(GL_TEXTURE_2D_MULTISAMPLE, *pFormat);
    glTextureStorage2DMultisample(surface.m_uBackend, GLsizei(d.MultiSampleType), pFormat->internalFormat,
                                  GLsizei(d.Width), GLsizei(d.Height), GL_TRUE);
    return;
  }
  surface.m_uBackend = NewTexture(GL_TEXTURE_2D, *pFormat);
  glTextureStorage2D(surface.m_uBackend, 1, StorageFormat(*pFormat), GLsizei(d.Width), GLsizei(d.Height));
}

// Block formats are the ones that go up as they lie (no upload format).
uint32_t GLDevice::StorageFormat(const GLFormat& f) const
{
  // An upload format of 0 marks a block format. With decoding on, its texture holds four bytes per
  // texel, which is the layout UploadDecodedBlocks sends; every other format keeps its own
  // internal format.
  return m_bDecodeBlocks && f.format == 0 ? GL_SRGB8_ALPHA8 : f.internalFormat;
}

void GLDevice::CreateStorage(Texture& texture)
{
  const D3DSURFACE_DESC& d = texture.TopDesc();
  const GLFormat* pFormat = FormatOf(d.Format);
  if (!HasGLStorage(d) || !pFormat)
    return;
  if (texture.IsVolume()) {
    // Slices go up in D3D's order as GL's layers: slice z is r = (z + 0.5) / depth.
    texture.m_uBackend = NewTexture(GL_TEXTURE_3D, *pFormat);
    glTextureStorage3D(texture.m_uBackend, GLsizei(texture.GetLevelCount()), pFormat->internalFormat,
                       GLsizei(d.Width), GLsizei(d.Height), GLsizei(texture.TopDepth()));
    return;
  }
  // D3D and GL store cube faces in one order, and both put a face's first
  // row where its v (t) coordinate is 0, so faces go up as they are.
  texture.m_uBackend = NewTexture(texture.IsCube() ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D, *pFormat);
  glTextureStorage2D(texture.m_uBackend, GLsizei(texture.GetLevelCount()), StorageFormat(*pFormat),
                     GLsizei(d.Width), GLsizei(d.Height));
}

// Runs the deletion with this device's context bound. GiveBack follows only a successful Borrow,
// because only then is there a saved binding to return to.
void GLDevice::OnDestroying(DeviceObject& object)
{
  // GL names are per context: another device's context would lose its own
  // objects of the same numbers.
  const bool bBorrowed = m_pContext && m_pContext->Borrow();
  DeleteBackend(object);
  if (bBorrowed)
    m_pContext->GiveBack();
}

// Cached framebuffers and remembered bindings are dropped before the texture itself is deleted.
// For a texture this covers each level of each face, since a framebuffer is keyed by the level's
// surface and not by the texture. Names of 0 need no test: glDeleteTextures and glDeleteSync
// ignore them.
void GLDevice::DeleteBackend(DeviceObject& object)
{
  if (auto* pTexture = dynamic_cast<Texture*>(&object)) {
    for (uint32_t f = 0; f < pTexture->FaceCount(); ++f) {
      for (uint32_t i = 0; i < pTexture->GetLevelCount(); ++i)
        ForgetFramebuffers(*pTexture->Level(i, f));
    }
    ForgetTexture(pTexture->m_uBackend);
    glDeleteTextures(1, &pTexture->m_uBackend);
  } else if (auto* pSurface = dynamic_cast<Surface*>(&object)) {
    ForgetFramebuffers(*pSurface);
    ForgetTexture(pSurface->m_uBackend);
    glDeleteTextures(1, &pSurface->m_uBackend);
  } else if (auto* pShader = dynamic_cast<Shader*>(&object)) {
    ForgetShader(*pShader);
  } else if (auto* pDecl = dynamic_cast<VertexDecl*>(&object)) {
    ForgetDeclaration(*pDecl);
  } else if (auto* pQuery = dynamic_cast<Query*>(&object)) {
    glDeleteSync(reinterpret_cast<GLsync>(pQuery->m_uBackend));
  } else if (auto* pBuffer = dynamic_cast<BufferObject*>(&object)) {
    ForgetBuffer(*pBuffer);
  }
}

// A surface inside a texture has no GL texture of its own: it answers with the container's name
// plus its level and, for a cube, its face. Level 2 of face 3 gives *pLevel = 2 and *pLayer = 3. A
// standalone surface gives level 0 and layer -1. Callers that need only the name and level may
// leave pLayer null.
uint32_t GLDevice::TextureOf(const Surface& surface, int32_t* pLevel, int32_t* pLayer) const
{
  *pLevel = 0;
  if (pLayer)
    *pLayer = -1;
  if (Texture* pTexture = surface.GetContainer()) {
    *pLevel = int32_t(surface.GetLevel());
    if (pLayer && pTexture->IsCube())
      *pLayer = int32_t(surface.GetFace());
    return pTexture->m_uBackend;
  }
  return surface.m_uBackend;
}

void GLDevice::AttachTo(uint32_t uFbo, uint32_t uAttachment, const Surface& surface)
{
  int32_t nLevel = 0, nLayer = -1;
  uint32_t uTexture = TextureOf(surface, &nLevel, &nLayer);
  // Attaching a cube map without naming a layer would attach all six faces as a layered image, so
  // a face goes through the layer call.
  if (nLayer >= 0)
    glNamedFramebufferTextureLayer(uFbo, uAttachment, uTexture, nLevel, nLayer);
  else
    glNamedFramebufferTexture(uFbo, uAttachment, uTexture, nLevel);
}

// Returns the cached framebuffer for this exact trio of surfaces, or builds and caches one. Null
// entries are part of the key, so the same target with and without depth has two framebuffers. The
// keys are raw pointers, so ForgetFramebuffers has to run before a surface goes away, or a new
// surface at the same address would find the old framebuffer.
uint32_t GLDevice::FramebufferFor(const Surface* pTarget0, const Surface* pTarget1, const Surface* pDepth)
{
  std::array<const Surface*, 3> key{pTarget0, pTarget1, pDepth};
  if (auto it = m_Framebuffers.find(key); it != m_Framebuffers.end())
    return it->second;
  GLuint uFbo = 0;
  glCreateFramebuffers(1, &uFbo);
  GLenum drawBuffers[2] = {GL_NONE, GL_NONE};
  for (int i = 0; i < 2; ++i) {
    int32_t nLevel = 0;
    // A null target and a "NULL" format target both come out as texture 0: nothing is attached and
    // the draw buffer stays GL_NONE, so shader output for that slot is discarded.
    uint32_t uTexture = key[i] ? TextureOf(*key[i], &nLevel) : 0;
    if (uTexture) {
      AttachTo(uFbo, GL_COLOR_ATTACHMENT0 + i, *key[i]);
      drawBuffers[i] = GL_COLOR_ATTACHMENT0 + i;
    }
  }
  glNamedFramebufferDrawBuffers(uFbo, 2, drawBuffers);
  glNamedFramebufferReadBuffer(uFbo, drawBuffers[0]);
  // The first target given decides the sample count that depth is compared with; with no target at
  // all, depth is attached whatever its count.
  const Surface* pColour = key[0] ? key[0] : key[1];
  if (pDepth && pColour && pColour->Desc().MultiSampleType != pDepth->Desc().MultiSampleType) {
    // GL cannot draw into a framebuffer of mixed sample counts: the colour
    // target draws without the depth surface rather than not at all.
    CR_PRINT_ERROR(Corvel::g_chDX9, "%s of %u samples left out of the framebuffer of %s (%u samples)\n",
                   pDepth->Describe().c_str(), unsigned(pDepth->Desc().MultiSampleType), pColour->Describe().c_str(),
                   unsigned(pColour->Desc().MultiSampleType));
    pDepth = nullptr;
  }
  if (pDepth) {
    // A format with stencil bits goes to the combined attachment point, so that stencil tests work
    // as well as depth tests; a plain depth format must use the depth point.
    bool bStencil = FormatOf(pDepth->Desc().Format) && FormatOf(pDepth->Desc().Format)->bStencil;
    AttachTo(uFbo, bStencil ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT, *pDepth);
  }
  GLenum status = glCheckNamedFramebufferStatus(uFbo, GL_DRAW_FRAMEBUFFER);
  if (status != GL_FRAMEBUFFER_COMPLETE)
    CR_PRINT_ERROR(Corvel::g_chDX9, "incomplete framebuffer (0x%X)\n", unsigned(status));
  // The key still holds the depth surface even if it was left out above. Later requests with the
  // same trio therefore hit the cache without repeating the message, and destroying that depth
  // surface still removes the entry. An incomplete framebuffer is cached in the same way.
  m_Framebuffers[key] = uFbo;
  return uFbo;
}

void GLDevice::ForgetFramebuffers(const Surface& surface)
{
  // Drops each cached framebuffer that uses the surface in any of its three places. Deleting the
  // framebuffer that is bound makes GL fall back to binding 0, and uDrawFramebuffer follows that.
  for (auto it = m_Framebuffers.begin(); it != m_Framebuffers.end();) {
    const auto& key = it->first;
    if (key[0] == &surface || key[1] == &surface || key[2] == &surface) {
      if (it->second == m_Applied.uDrawFramebuffer)
        m_Applied.uDrawFramebuffer = 0;
      // One match with the applied targets or depth is enough to mark the whole applied state
      // stale, so that the next draw sets it up afresh.
      if (key[0] == m_Applied.pTargets[0] || key[1] == m_Applied.pTargets[1] || key[2] == m_Applied.pDepth)
        m_Applied.bValid = false;
      glDeleteFramebuffers(1, &it->second);
      // erase returns the entry after the removed one, so the loop steps forward by hand only in
      // the other branch.
      it = m_Framebuffers.erase(it);
    } else {
      ++it;
    }
  }
}

// A deleted GL name may come back for a new texture: no binding may be assumed for it.
void GLDevice::ForgetTexture(uint32_t uTexture)
{
  // The mark ~0u is a value that differs from the names in use, so the next comparison with a
  // wanted texture fails and the unit is bound again.
  for (uint32_t& uBound : m_Applied.uTextures) {
    if (uBound == uTexture)
      uBound = ~0u;
  }
}

// Copies a surface's whole level from the GPU into bytes, resized to fit. Without a texture or a
// known format, or for a multisampled surface, which GL cannot read back this way, bytes is left
// as it was.
void GLDevice::ReadInto(const Surface& surface, std::vector<uint8_t>& bytes)
{
  int32_t nLevel = 0, nLayer = -1;
  uint32_t uTexture = TextureOf(surface, &nLevel, &nLayer);
  const GLFormat* pFormat = FormatOf(surface.Desc().Format);
  if (!uTexture || !pFormat || surface.Desc().MultiSampleType != D3DMULTISAMPLE_NONE)
    return;
  const D3DSURFACE_DESC& d = surface.Desc();
  bool bVolume = surface.GetContainer() && surface.GetContainer()->IsVolume();
  // A volume level is read with all its slices in one call. For a cube face the z offset selects
  // the face instead, and a plain surface's layer of -1 is raised to 0.
  GLsizei nDepth = bVolume ? GLsizei(surface.Depth()) : 1;
  bytes.resize(size_t(surface.SliceBytes() * uint64_t(nDepth)));
  if (pFormat->format == 0) {
    // DXT blocks come back as they lie, a whole level in block rows as the surface keeps them.
    glGetCompressedTextureSubImage(uTexture, nLevel, 0, 0, std::max(nLayer, 0), GLsizei(d.Width), GLsizei(d.Height), 1,
                                   GLsizei(bytes.size()), bytes.data());
    return;
  }
  glGetTextureSubImage(uTexture, nLevel, 0, 0, std::max(nLayer, 0), GLsizei(d.Width), GLsizei(d.Height), nDepth,
                       pFormat->format, pFormat->type, GLsizei(bytes.size()), bytes.data());
  // An X8 texel's fourth byte is not part of the image: D3D reads it as opaque.
  if (d.Format == D3DFMT_X8R8G8B8) {
    for (size_t i = 3; i < bytes.size(); i += 4)
      bytes[i] = 0xFF;
  }
}

void GLDevice::OnLocking(Surface& surface)
{
  // Nothing draws into a block texture, so its bytes are the ones that went
  // up last; kept decoded, the GL side no longer has them.
  const GLFormat* pFormat = FormatOf(surface.Desc().Format);
  if (m_bDecodeBlocks && pFormat && pFormat->format == 0)
    return;
  // Only default-pool surfaces are refreshed from the GPU before a lock; for the other pools the
  // lock shows the CPU bytes as they stand.
  if (surface.Desc().Pool == D3DPOOL_DEFAULT)
    ReadInto(surface, surface.Bytes());
}

void GLDevice::OnUnlocked(Surface& surface, const RECT& r, DWORD)
{
  int32_t nLevel = 0, nLayer = -1;
  uint32_t uTexture = TextureOf(surface, &nLevel, &nLayer);
  const GLFormat* pFormat = FormatOf(surface.Desc().Format);
  const FormatInfo* pInfo = FindFormat(surface.Desc().Format);
  if (!uTexture || !pFormat || !pInfo || pInfo->uBlockBytes == 0)
    return;
  if (pInfo->bBlock) {
    UploadBlocks(surface, uTexture, nLevel, r, *pFormat, *pInfo);
    return;
  }
  // First texel of the rect in the level's bytes. With 4 bytes per texel, a pitch of 1024, top 2
  // and left 10, that is 2 * 1024 + 10 * 4 = 2088.
  const uint8_t* pFirst =
      surface.Bytes().data() + size_t(r.top) * surface.Pitch() + size_t(r.left) * pInfo->uBlockBytes;
  // The rect's rows lie a full level width apart, so GL is told that stride. It is set back to 0
  // after the upload because the value stays in the context and would skew later uploads.
  glPixelStorei(GL_UNPACK_ROW_LENGTH, GLint(surface.Desc().Width));
  if (nLayer >= 0)
    glTextureSubImage3D(uTexture, nLevel, r.left, r.top, nLayer, r.right - r.left, r.bottom - r.top, 1,
                        pFormat->format, pFormat->type, pFirst);
  else
    glTextureSubImage2D(uTexture, nLevel, r.left, r.top, r.right - r.left, r.bottom - r.top, pFormat->format,
                        pFormat->type, pFirst);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
}

// Volumes hold plain texels only (creation refuses DXT): the box goes up in
// one call, rows and slices strided as the level's bytes lie.
void GLDevice::OnBoxUnlocked(Surface& surface, const D3DBOX& b)
{
  int32_t nLevel = 0;
  uint32_t uTexture = TextureOf(surface, &nLevel);
  const GLFormat* pFormat = FormatOf(surface.Desc().Format);
  const FormatInfo* pInfo = FindFormat(surface.Desc().Format);
  if (!uTexture || !pFormat || !pInfo || pInfo->bBlock)
    return;
  // First texel of the box: whole slices, then rows, then texels. For a level of 16 x 16 with 4
  // bytes per texel, Front 2, Top 3 and Left 5 give 2 * 1024 + 3 * 64 + 20 = 2260.
  const uint8_t* pFirst = surface.Bytes().data() + size_t(b.Front) * surface.SliceBytes() +
                          size_t(b.Top) * surface.Pitch() + size_t(b.Left) * pInfo->uBlockBytes;
  // Row length strides the rows and image height strides the slices, so a box smaller than the
  // level skips the texels around it. Both go back to 0 afterwards.
  glPixelStorei(GL_UNPACK_ROW_LENGTH, GLint(surface.Desc().Width));
  glPixelStorei(GL_UNPACK_IMAGE_HEIGHT, GLint(surface.Desc().Height));
  glTextureSubImage3D(uTexture, nLevel, GLint(b.Left), GLint(b.Top), GLint(b.Front), GLsizei(b.Right - b.Left),
                      GLsizei(b.Bottom - b.Top), GLsizei(b.Back - b.Front), pFormat->format, pFormat->type, pFirst);
  glPixelStorei(GL_UNPACK_IMAGE_HEIGHT, 0);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
}

// DXT rects lie on the block grid; a level under 4 texels goes up whole, as
// its one block row. Rows of blocks are sent one by one: the surface's pitch
// covers the whole level, the rect only part of it.
void GLDevice::UploadBlocks(Surface& surface, uint32_t uTexture, int32_t nLevel, const RECT& r, const GLFormat& f,
                            const FormatInfo& info)
{
  if (m_bDecodeBlocks) {
    UploadDecodedBlocks(surface, uTexture, nLevel, r, info);
    return;
  }
  const D3DSURFACE_DESC& d = surface.Desc();
  uint32_t uBlockX = uint32_t(r.left) / 4, uBlockY = uint32_t(r.top) / 4;
  // The rect may reach past the level's edge to the end of a block, but GL accepts a partial block
  // only where it ends exactly at the edge. On a level 10 wide, a rect from 4 to 12 is cut to 6
  // texels, and (6 + 3) / 4 = 2 blocks are still sent.
  uint32_t uRight = std::min<uint32_t>(uint32_t(r.right), d.Width), uBottom = std::min<uint32_t>(uint32_t(r.bottom), d.Height);
  uint32_t uBlocksWide = (uRight - uint32_t(r.left) + 3) / 4;
  for (uint32_t y = uint32_t(r.top); y < uBottom; y += 4) {
    // The pitch here is the size of one row of blocks, so the offset counts in rows of four
    // texels: with r.top 8, y = 12 reads block row 2 + 1 = 3.
    const uint8_t* pRow = surface.Bytes().data() + size_t(uBlockY + (y - uint32_t(r.top)) / 4) * surface.Pitch() +
                          size_t(uBlockX) * info.uBlockBytes;
    GLsizei nWide = GLsizei(uRight - uint32_t(r.left)), nHigh = GLsizei(std::min(4u, uBottom - y));
    GLsizei nBytes = GLsizei(uBlocksWide * info.uBlockBytes);
    if (surface.GetContainer() && surface.GetContainer()->IsCube())
      glCompressedTextureSubImage3D(uTexture, nLevel, r.left, GLint(y), GLint(surface.GetFace()), nWide, nHigh, 1,
                                    f.internalFormat, nBytes, pRow);
    else
      glCompressedTextureSubImage2D(uTexture, nLevel, r.left, GLint(y), nWide, nHigh, f.internalFormat, nBytes,
                                    pRow);
  }
}

// The rect's blocks decoded into rows of texels and sent in one call; at a
// level's edge only the texels inside it go up.
void GLDevice::UploadDecodedBlocks(Surface& surface, uint32_t uTexture, int32_t nLevel, const RECT& r,
                                   const FormatInfo& info)
{
  const D3DSURFACE_DESC& d = surface.Desc();
  const uint32_t uLeft = uint32_t(r.left), uTop = uint32_t(r.top);
  const uint32_t uRight = std::min<uint32_t>(uint32_t(r.right), d.Width);
  const uint32_t uBottom = std::min<uint32_t>(uint32_t(r.bottom), d.Height);
  // A rect that is empty after clipping has to stop here: the unsigned subtractions below would
  // wrap round to huge sizes.
  if (uRight <= uLeft || uBottom <= uTop)
    return;
  const uint32_t uBlocksWide = (uRight - uLeft + 3) / 4, uBlocksHigh = (uBottom - uTop + 3) / 4;
  // A decoded block is 4 x 4 texels of 4 bytes, so each block adds 16 bytes to a row. A 6 x 6
  // level takes 2 x 2 blocks: rows of 32 bytes, 8 rows, 256 bytes in all.
  const size_t uRowBytes = size_t(uBlocksWide) * 16;
  m_Decoded.resize(uRowBytes * 4 * uBlocksHigh);
  uint8_t texels[64];
  for (uint32_t by = 0; by < uBlocksHigh; ++by) {
    const uint8_t* pBlock =
        surface.Bytes().data() + size_t(uTop / 4 + by) * surface.Pitch() + size_t(uLeft / 4) * info.uBlockBytes;
    for (uint32_t bx = 0; bx < uBlocksWide; ++bx, pBlock += info.uBlockBytes) {
      DecompressBlock(d.Format, pBlock, texels);
      // The four rows of a block lie together in texels but a full row apart in m_Decoded. In that
      // 6 x 6 level, row 2 of block (1, 1) starts at (4 + 2) * 32 + 16 = 208.
      for (uint32_t j = 0; j < 4; ++j)
        std::memcpy(&m_Decoded[(size_t(by) * 4 + j) * uRowBytes + size_t(bx) * 16], texels + j * 16, 16);
    }
  }
  const GLsizei nWide = GLsizei(uRight - uLeft), nHigh = GLsizei(uBottom - uTop);
  // The decoded rows are whole blocks wide while the upload may be narrower: 8 texels of stride
  // for 6 sent in the example, which leaves the padding out.
  glPixelStorei(GL_UNPACK_ROW_LENGTH, GLint(uBlocksWide * 4));
  if (surface.GetContainer() && surface.GetContainer()->IsCube())
    glTextureSubImage3D(uTexture, nLevel, r.left, r.top, GLint(surface.GetFace()), nWide, nHigh, 1, GL_RGBA,
                        GL_UNSIGNED_BYTE, m_Decoded.data());
  else
    glTextureSubImage2D(uTexture, nLevel, r.left, r.top, nWide, nHigh, GL_RGBA, GL_UNSIGNED_BYTE, m_Decoded.data());
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
}

// The new fence stands behind all the commands given so far, so it signals once the GPU has
// finished them. A query issued again first drops its earlier fence; on the first issue the name
// is 0, which glDeleteSync ignores.
void GLDevice::OnQueryIssued(Query& query)
{
  glDeleteSync(reinterpret_cast<GLsync>(query.m_uBackend));
  query.m_uBackend = reinterpret_cast<uintptr_t>(glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0));
}

HRESULT GLDevice::PollQuery(Query& query)
{
  // A query without a fence has nothing to wait for and counts as finished.
  if (!query.m_uBackend)
    return S_OK;
  // The timeout of 0 makes this a poll that does not block. The flush bit matters to callers that
  // loop on the answer: a fence still sitting unsent in the command queue might never signal.
  GLenum result = glClientWaitSync(reinterpret_cast<GLsync>(query.m_uBackend), GL_SYNC_FLUSH_COMMANDS_BIT, 0);
  return result == GL_ALREADY_SIGNALED || result == GL_CONDITION_SATISFIED ? S_OK : S_FALSE;
}

IDirect3D9* Direct3DCreate9GL(const DeviceConfig& config)
{
  // Tries the window's context first when the parameters name a window, then falls back to a
  // headless device. If both fail, it returns null, and the logged reason is the one from the
  // headless attempt.
  auto maker = [](const DeviceConfig& c, const D3DPRESENT_PARAMETERS& p) -> CoreDevice* {
    std::string why;
    GLDevice* pDevice = nullptr;
    if (p.hDeviceWindow) {
      pDevice = GLDevice::CreateForWindow(c, p, &why);
      if (pDevice)
        CR_PRINT(Corvel::g_chDX9, "GL device on the main window\n");
      else
        CR_PRINT(Corvel::g_chDX9, "no GL device on the window (%s): drawing headless\n", why.c_str());
    }
    if (!pDevice)
      pDevice = GLDevice::Create(c, p, &why);
    if (!pDevice)
      CR_PRINT_ERROR(Corvel::g_chDX9, "no GL device: %s\n", why.c_str());
    return pDevice;
  };
  // The adapter probe runs here, as the adapter object is made, while the maker is only handed
  // over to build devices.
  return Direct3DCreate9(config, maker, ProbeGLAdapter());
}

} // namespace Vistra::vd3d
