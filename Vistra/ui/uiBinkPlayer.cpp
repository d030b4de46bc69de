// The full-screen movie player. Requests are atomics (the name sits behind a
// small lock); everything else is the render thread's. The picture is drawn
// from A8 plane textures by two colour-conversion shaders of our own.
#include "Vistra/ui/uiBinkPlayer.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "Corvel/core/crChannels.h"
#include "Corvel/core/crDebug.h"
#include "Corvel/core/crSystem.h"
#include "Vistra/device/vdDevice.h"
#include "Vistra/render/reRenderDevice.h"
#include "Vistra/render/reRenderHost.h"
#include "Vistra/shader/reGr.h"
#include "Vistra/ui/uiLayer.h"
#include "Vistra/ui/uiLayerData.h"
#include "Vistra/vmov/vmovMovie.h"

namespace Vistra::BinkPlayer {

using namespace vd3d;

namespace {

// Pixel positions to clip space; register c0 holds the target's width and height.
const char* const kVertexShader = R"(#version 450 core
layout(location = 0) in vec4 inPos;
layout(location = 8) in vec2 inUV;
layout(std140, binding = 0) uniform MovieVS { vec4 vsSize; };
out vec2 vUV;
void main()
{
  vUV = inUV;
  gl_Position = vec4(inPos.x * 2.0 / vsSize.x - 1.0, 1.0 - inPos.y * 2.0 / vsSize.y, 0.0, 1.0);
}
)";

// BT.601 limited range to RGB; c0 multiplies the result, c4.a pulls the
// chroma toward neutral (0 colour, 1 grey). ALPHA_PLANE adds s3 as alpha.
const char* const kPixelShaderBody = R"(
in vec2 vUV;
layout(location = 0) out vec4 fx_Color0;
layout(std140, binding = 1) uniform MoviePS { vec4 c0; vec4 c1; vec4 c2; vec4 c3; vec4 c4; };
layout(binding = 0) uniform sampler2D sY;
layout(binding = 1) uniform sampler2D sCr;
layout(binding = 2) uniform sampler2D sCb;
#ifdef ALPHA_PLANE
layout(binding = 3) uniform sampler2D sA;
#endif
void main()
{
  float y = texture(sY, vUV).a;
  float cr = texture(sCr, vUV).a;
  float cb = texture(sCb, vUV).a;
  cr += (0.5 - cr) * c4.a;
  cb += (0.5 - cb) * c4.a;
  vec4 rgba;
  rgba.r = 1.164123535 * y + 1.595794678 * cr - 0.87065506;
  rgba.g = 1.164123535 * y - 0.813476563 * cr - 0.391448975 * cb + 0.529705048;
  rgba.b = 1.164123535 * y + 2.017822266 * cb - 1.081668854;
#ifdef ALPHA_PLANE
  rgba.a = texture(sA, vUV).a;
#else
  rgba.a = 1.0;
#endif
  fx_Color0 = rgba * c0;
}
)";

// What other threads ask of the player. The flags are taken one by one in TakeRequests, while the
// name, bLoop and bPlay of a play request are written and taken together under nameLock.
struct Requests
{
  std::mutex nameLock;
  std::string name;
  std::atomic<bool> bPlay{false}, bLoop{false}, bStop{false}, bPause{false}, bResume{false};
  std::atomic<int32_t> nVolume{100};
  // The desaturation transition, under nameLock.
  float fFrom = 0, fTo = 0;
  uint32_t uStart = 0, uEnd = 0;
};

// The open movie and its device objects. bOpen follows pMovie for readers on other threads, and
// drawLock guards only last, the copy of the latest draw.
struct Player
{
  vmov::Movie* pMovie = nullptr;
  std::atomic<bool> bOpen{false}; // read by IsPlaying on the script side
  bool bLoop = false;
  // Set by Open: the first decode must take the current frame and not step past it.
  bool bFirstFrame = false;
  vmov::FrameBuffers buffers;
  IDirect3DTexture9* pTex[4] = {}; // Y, Cr, Cb, A
  IDirect3DVertexDeclaration9* pDecl = nullptr;
  IDirect3DVertexShader9* pVS = nullptr;
  IDirect3DPixelShader9* pColour = nullptr;
  IDirect3DPixelShader9* pAlpha = nullptr;
  std::mutex drawLock;
  DrawInfo last;
};

Requests g_Req;
Player g_Player;
std::atomic<uint32_t (*)()> g_pfnNow{nullptr};

// SetClock can replace the time source; a null function means the system clock.
uint32_t Now()
{
  uint32_t (*pfn)() = g_pfnNow.load();
  return pfn ? pfn() : Corvel::GetTimeMs();
}

// Nulls the pointer as well, so a repeated release does nothing and later null tests hold.
template <class T> void Release(T*& p)
{
  if (p)
    p->Release();
  p = nullptr;
}

void Post(const char* pEvent)
{
  // With no host attached the event is dropped.
  if (IRenderHost* pHost = UIL::Data().pHost.load())
    pHost->PostScriptEvent(pEvent);
}

// The one place that fixes the plane order: index i here is also pTex[i] and sampler i in the
// pixel shader. The reference points into the buffers handed to the decoder, so writes to it reach
// them.
vmov::Plane& PlaneOf(int i)
{
  vmov::FrameBuffers::Set& s = g_Player.buffers.Frames[0];
  vmov::Plane* planes[4] = {&s.Y, &s.Cr, &s.Cb, &s.A};
  return *planes[i];
}

void ReleaseTextures()
{
  for (IDirect3DTexture9*& p : g_Player.pTex)
    Release(p);
}

bool CreatePlaneTexture(IDirect3DDevice9* pDevice, int i)
{
  vmov::Plane& plane = PlaneOf(i);
  if (FAILED(pDevice->CreateTexture(plane.uWidth, plane.uHeight, 1, 0, D3DFMT_A8, D3DPOOL_MANAGED,
                                    &g_Player.pTex[i], nullptr)))
    return false;
  D3DLOCKED_RECT locked{};
  // A trial lock: a texture that cannot be locked could never receive a frame, so it counts as a
  // failure now. The texture stays in pTex for the caller to release.
  if (FAILED(g_Player.pTex[i]->LockRect(0, &locked, nullptr, 0)))
    return false;
  g_Player.pTex[i]->UnlockRect(0);
  return true;
}

bool CreateTextures()
{
  IDirect3DDevice9* pDevice = RenderDevice::GetDevice();
  // Planes the movie does not use keep a null texture. For plane 3 that null later selects the
  // opaque shader. One failure releases the planes already made, so the set is complete or empty.
  for (int i = 0; i < 4; ++i)
    if (PlaneOf(i).bAllocate && (!pDevice || !CreatePlaneTexture(pDevice, i))) {
      ReleaseTextures();
      return false;
    }
  return true;
}

// The common end for a stop, a replaced movie, a finished one and Shutdown. Callers make sure a
// movie is open, so each movie that opened posts the event once.
void Close()
{
  vmov::Close(g_Player.pMovie);
  g_Player.pMovie = nullptr;
  g_Player.bOpen = false;
  ReleaseTextures();
  Post("OnBinkStopped");
}

void Open(const std::string& name, bool bLoop)
{
  vmov::Movie* pMovie = vmov::Open(name.c_str(), vmov::OPEN_OWN_BUFFERS);
  if (!pMovie) {
    CR_PRINT(Corvel::g_chDebug, "BinkOpen %s failed with error: %s", name.c_str(), vmov::GetError());
    return;
  }
  // The buffer description has to be filled before CreateTextures, which reads plane sizes and the
  // allocate flags from it.
  g_Player.pMovie = pMovie;
  vmov::GetFrameBuffersInfo(*pMovie, g_Player.buffers);
  g_Player.bFirstFrame = true;
  g_Player.bLoop = bLoop;
  if (!CreateTextures()) {
    CR_PRINT(Corvel::g_chDebug, "Create_Bink_textures failed");
    // Closed directly and not through Close, because a movie that never started must not post
    // OnBinkStopped.
    vmov::Close(pMovie);
    g_Player.pMovie = nullptr;
    return;
  }
  std::lock_guard<std::mutex> guard(g_Player.drawLock);
  g_Player.last = DrawInfo();
  // Set last, when movie and textures are both ready, since other threads read it without a lock.
  g_Player.bOpen = true;
}

// The order matters: stop comes before play, so a stop meant for the old movie does not end the
// new one, and pause and resume come last, so they act on a movie opened in this same step.
void TakeRequests()
{
  // The exchange runs first and clears the flag even when no movie is open, so a stale stop is not
  // kept for a later movie. Pause and resume below work the same way.
  if (g_Req.bStop.exchange(false) && g_Player.pMovie)
    Close();
  if (g_Req.bPlay.load()) {
    std::string name;
    bool bLoop = false;
    {
      // Under the name's lock: a request made meanwhile is not lost.
      std::lock_guard<std::mutex> guard(g_Req.nameLock);
      name.swap(g_Req.name);
      bLoop = g_Req.bLoop.exchange(false);
      g_Req.bPlay = false;
    }
    // One slot: a movie still open ends before the next one opens.
    if (g_Player.pMovie)
      Close();
    Open(name, bLoop);
  }
  if (g_Req.bPause.exchange(false) && g_Player.pMovie)
    vmov::Pause(*g_Player.pMovie, 1);
  if (g_Req.bResume.exchange(false) && g_Player.pMovie)
    vmov::Pause(*g_Player.pMovie, 0);
}

// Locks every plane; a plane that does not lock keeps a null address, which
// makes the decoder skip the frame.
void LockTextures()
{
  for (int i = 0; i < 4; ++i) {
    vmov::Plane& plane = PlaneOf(i);
    plane.pBuffer = nullptr;
    D3DLOCKED_RECT locked{};
    if (g_Player.pTex[i] && SUCCEEDED(g_Player.pTex[i]->LockRect(0, &locked, nullptr, 0))) {
      plane.pBuffer = static_cast<uint8_t*>(locked.pBits);
      // The pitch comes from the lock and may be larger than the plane's width, so the decoder
      // must step rows by it.
      plane.uPitch = uint32_t(locked.Pitch);
    }
  }
}

void UnlockTextures()
{
  for (int i = 0; i < 4; ++i) {
    // A null buffer marks a plane whose lock failed, and such a plane must not be unlocked.
    if (g_Player.pTex[i] && PlaneOf(i).pBuffer)
      g_Player.pTex[i]->UnlockRect(0);
    PlaneOf(i).pBuffer = nullptr;
  }
}

// Decodes what is due; false when the movie ended in this step.
bool Decode()
{
  vmov::Movie& movie = *g_Player.pMovie;
  // The next frame is not due yet. The textures still hold the last picture, so returning true
  // lets Update draw it again.
  if (vmov::Wait(movie) != 0)
    return true;
  LockTextures();
  vmov::RegisterFrameBuffers(movie, g_Player.buffers);
  // Reached only once the next frame is due, so the last one has had its full time on screen. The
  // first step is exempt, so a movie whose FrameNum already equals Frames still shows one picture.
  if (movie.FrameNum >= movie.Frames && !g_Player.bLoop && !g_Player.bFirstFrame) {
    // Unlock before Close, which releases these textures.
    UnlockTextures();
    CR_PRINT(Corvel::g_chDebug, "Playing finished");
    Close();
    return false;
  }
  // Percent to the decoder's scale, where 100 is 32768: 50 gives 16384. The product is made in 64
  // bits because a large request would overflow 32. It is sent with each decode step, so a change
  // is heard from the next frame due.
  vmov::SetVolume(movie, 0, int32_t(int64_t(g_Req.nVolume.load()) * 32768 / 100));
  // At the last frame this point is reached only by a looping movie, since the others have
  // returned above. The event goes out before NextFrame moves on.
  if (movie.FrameNum >= movie.Frames && !g_Player.bFirstFrame)
    Post("OnBinkLooped");
  if (g_Player.bFirstFrame)
    g_Player.bFirstFrame = false;
  else
    vmov::NextFrame(movie);
  vmov::DoFrame(movie);
  // Catches up when decoding runs late: each turn overwrites the same textures, so only the newest
  // picture is drawn.
  while (vmov::ShouldSkip(movie)) {
    vmov::NextFrame(movie);
    vmov::DoFrame(movie);
  }
  UnlockTextures();
  return true;
}

float Desaturation()
{
  std::lock_guard<std::mutex> guard(g_Req.nameLock);
  // Equal start and end times mean no transition, so the target applies at once and the division
  // by zero is avoided.
  float t = 1.0f;
  // The unsigned difference stays right when the millisecond counter wraps: start 0xFFFFFF00 and
  // now 0x00000100 give 512. From 0 to 1 between 1000 and 1500, the time 1250 gives t = 0.5.
  if (g_Req.uEnd != g_Req.uStart)
    t = std::clamp(float(int32_t(Now() - g_Req.uStart)) / float(int32_t(g_Req.uEnd - g_Req.uStart)), 0.0f, 1.0f);
  return g_Req.fFrom + (g_Req.fTo - g_Req.fFrom) * t;
}

void BackBufferSize(float& fW, float& fH)
{
  int32_t nW = 0, nH = 0;
  if (RenderDevice* pDevice = RenderDevice::GetCurrent()) {
    nW = int32_t(pDevice->GetPresentParameters().BackBufferWidth);
    nH = int32_t(pDevice->GetPresentParameters().BackBufferHeight);
  }
  // Without a usable back buffer size the UI's screen size stands in. The floor of 1 below keeps
  // the vertex shader's division by the size defined.
  if (nW <= 0 || nH <= 0)
    UIL::GetScreenSize(nW, nH);
  fW = float(std::max(nW, 1));
  fH = float(std::max(nH, 1));
}

// Covers the whole target in clip space. It shows through where a movie's alpha plane is
// transparent, and is all that appears when DrawFrame has no shaders.
void DrawBlack()
{
  GrReset();
  GrBegin(4, 1, 2); // a strip of coloured vertices in clip space
  GrColor(0xFF000000u);
  GrVertex(-1, 1, 0);
  GrVertex(1, 1, 0);
  GrVertex(-1, -1, 0);
  GrVertex(1, -1, 0);
  GrFlush();
}

void SetDrawState(IDirect3DDevice9* pDevice, float fW, float fH, float fDesat, bool bAlpha)
{
  for (DWORD s = 0; s < 4; ++s) {
    pDevice->SetSamplerState(s, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    pDevice->SetSamplerState(s, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    // Clamping keeps linear filtering at the picture's border from blending in the opposite edge.
    pDevice->SetSamplerState(s, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    pDevice->SetSamplerState(s, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
    pDevice->SetSamplerState(s, D3DSAMP_ADDRESSW, D3DTADDRESS_CLAMP);
  }
  pDevice->SetRenderState(D3DRS_ZENABLE, 0);
  pDevice->SetRenderState(D3DRS_ZWRITEENABLE, 0);
  pDevice->SetRenderState(D3DRS_STENCILENABLE, 0);
  pDevice->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  for (int i = 0; i < 4; ++i)
    pDevice->SetTexture(DWORD(i), g_Player.pTex[i]);
  // The ones in c0 leave the colour unchanged; the shader reads only the last component of desat
  // and the first two of size.
  const float one[4] = {1, 1, 1, 1}, desat[4] = {fDesat, fDesat, fDesat, fDesat}, size[4] = {fW, fH, 0, 0};
  pDevice->SetPixelShaderConstantF(0, one, 1);
  pDevice->SetPixelShaderConstantF(4, desat, 1);
  pDevice->SetVertexShaderConstantF(0, size, 1);
  // The alpha shader needs sampler 3, so it is chosen only when that plane's texture exists.
  // Blending follows the same flag, and an opaque movie simply overwrites.
  pDevice->SetPixelShader(bAlpha ? g_Player.pAlpha : g_Player.pColour);
  pDevice->SetRenderState(D3DRS_ALPHABLENDENABLE, bAlpha);
  if (bAlpha) {
    pDevice->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    pDevice->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  }
}

void DrawFrame(float fX0, float fY0, float fX1, float fY1, float fDesat)
{
  IDirect3DDevice9* pDevice = RenderDevice::GetDevice();
  if (!pDevice || !g_Player.pVS || !g_Player.pColour || !g_Player.pAlpha || !g_Player.pDecl)
    return;
  float fW = 1, fH = 1;
  BackBufferSize(fW, fH);
  bool bAlpha = g_Player.pTex[3] != nullptr;
  SetDrawState(pDevice, fW, fH, fDesat, bAlpha);
  // Each row is x, y, z, w, u, v. The stride of 24 bytes and the offsets 0 and 16 in kElements
  // describe this layout, so all three have to change together.
  const float quad[4][6] = {{fX0, fY0, 0, 1, 0, 0}, {fX1, fY0, 0, 1, 1, 0}, {fX0, fY1, 0, 1, 0, 1},
                            {fX1, fY1, 0, 1, 1, 1}};
  pDevice->SetVertexDeclaration(g_Player.pDecl);
  pDevice->SetVertexShader(g_Player.pVS);
  pDevice->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, 24);
  // Unbinds everything, so no later draw picks up the movie's shaders or its plane textures.
  pDevice->SetVertexShader(nullptr);
  pDevice->SetPixelShader(nullptr);
  for (DWORD i = 0; i < 4; ++i)
    pDevice->SetTexture(i, nullptr);
}

void Draw()
{
  vmov::Summary summary;
  vmov::GetSummary(*g_Player.pMovie, summary);
  float fW = 1, fH = 1;
  BackBufferSize(fW, fH);
  // The larger ratio fills the screen and crops the overhang. A 1280x720 movie on 1024x768 has
  // ratios 0.8 and 1.067; at 1.067 it is about 1365 wide, so fX0 is about -171 and fY0 is 0.
  float w = float(summary.uWidth), h = float(summary.uHeight), s = std::max(fW / w, fH / h);
  float fX0 = (fW - w * s) * 0.5f, fY0 = (fH - h * s) * 0.5f, fDesat = Desaturation();
  DrawBlack();
  DrawFrame(fX0, fY0, fX0 + w * s, fY0 + h * s, fDesat);
  std::lock_guard<std::mutex> guard(g_Player.drawLock);
  // The record behind GetLastDraw. The count goes on from the previous record, which Open resets
  // for each new movie.
  g_Player.last = DrawInfo{fX0, fY0, fX0 + w * s, fY0 + h * s, fDesat, g_Player.pTex[3] != nullptr,
                           g_Player.pMovie->FrameNum, g_Player.last.uDraws + 1};
}

bool CreateShaders(IDirect3DDevice9* pDevice)
{
  static const D3DVERTEXELEMENT9 kElements[] = {
      {0, 0, D3DDECLTYPE_FLOAT4, 0, D3DDECLUSAGE_POSITIONT, 0},
      {0, 16, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 0},
      D3DDECL_END()};
  // GLSL wants #version ahead of everything but comments and white space, so the define goes
  // between that line and the shared body. Both shaders come from one source and differ only in
  // alpha.
  std::string colour = std::string("#version 450 core\n") + kPixelShaderBody;
  std::string alpha = std::string("#version 450 core\n#define ALPHA_PLANE 1\n") + kPixelShaderBody;
  // Stops at the first failure and may leave some objects made; Init releases those.
  bool bOk = SUCCEEDED(pDevice->CreateVertexDeclaration(kElements, &g_Player.pDecl)) &&
             SUCCEEDED(pDevice->CreateVertexShader(kVertexShader, &g_Player.pVS)) &&
             SUCCEEDED(pDevice->CreatePixelShader(colour.c_str(), &g_Player.pColour)) &&
             SUCCEEDED(pDevice->CreatePixelShader(alpha.c_str(), &g_Player.pAlpha));
  return bOk;
}

void ReleaseShaders()
{
  Release(g_Player.pDecl);
  Release(g_Player.pVS);
  Release(g_Player.pColour);
  Release(g_Player.pAlpha);
}

} // namespace

void Init()
{
  IDirect3DDevice9* pDevice = RenderDevice::GetDevice();
  // Releasing first lets Init run again, for example with a new device, without leaking the
  // earlier shaders.
  ReleaseShaders();
  // Without a device there is nothing to draw on, and nothing to report.
  if (pDevice && !CreateShaders(pDevice)) {
    ReleaseShaders();
    CR_PRINT(Corvel::g_chDebug, "BINK initialization error: failed to create shaders!");
  }
  std::lock_guard<std::mutex> guard(g_Req.nameLock);
  g_Req.fFrom = g_Req.fTo = 0;
  g_Req.uStart = g_Req.uEnd = 0;
}

// An open movie ends through Close and still posts its event. Pending requests are then dropped,
// so none of them acts on a later start.
void Shutdown()
{
  if (g_Player.pMovie)
    Close();
  ReleaseShaders();
  g_Req.bPlay = g_Req.bStop = g_Req.bPause = g_Req.bResume = false;
}

void Update()
{
  TakeRequests();
  // Decode returns false after it has closed the movie. Draw dereferences pMovie, so it must not
  // run then.
  if (!g_Player.pMovie || !Decode())
    return;
  Draw();
}

// A second request before the next Update replaces the first. It also resets the desaturation, so
// a new movie starts in full colour; a null name becomes an empty one.
void RequestPlay(const char* pName, bool bLoop, int32_t nVolume)
{
  std::lock_guard<std::mutex> guard(g_Req.nameLock);
  g_Req.name = pName ? pName : "";
  g_Req.fFrom = g_Req.fTo = 0;
  g_Req.uStart = g_Req.uEnd = 0;
  g_Req.bLoop = bLoop;
  g_Req.nVolume = nVolume;
  g_Req.bPlay = true;
}

void RequestStop()
{
  g_Req.bStop = true;
}

void RequestPause()
{
  // A resume that TakeRequests has not picked up yet is withdrawn, and no pause is queued in its
  // place. RequestResume mirrors this, so an opposite pair cancels out.
  bool bResume = true;
  if (!g_Req.bResume.compare_exchange_strong(bResume, false))
    g_Req.bPause = true;
}

void RequestResume()
{
  bool bPause = true;
  if (!g_Req.bPause.compare_exchange_strong(bPause, false))
    g_Req.bResume = true;
}

void SetVolume(int32_t nPercent)
{
  g_Req.nVolume = nPercent;
}

void SetDesaturation(float fTarget, uint32_t uMs)
{
  std::lock_guard<std::mutex> guard(g_Req.nameLock);
  uint32_t uNow = Now();
  g_Req.fFrom = g_Req.fTo;
  g_Req.fTo = fTarget;
  g_Req.uStart = uNow;
  g_Req.uEnd = uNow + uMs;
}

bool IsPlaying()
{
  // A play request counts at once, before the movie has opened, and a pending stop already counts
  // as the end.
  return (g_Player.bOpen.load() && !g_Req.bStop.load()) || g_Req.bPlay.load();
}

std::string GetPlayingName()
{
  if (!IsPlaying())
    return "";
  std::lock_guard<std::mutex> guard(g_Req.nameLock);
  return g_Req.name;
}

const vmov::Movie* GetMovie()
{
  // Null when nothing is open. Close ends the object, so the pointer must not be kept across an
  // Update.
  return g_Player.pMovie;
}

DrawInfo GetLastDraw()
{
  // Returns a copy made under the lock, so the values all belong to one draw. It stays readable
  // after the movie has closed, until the next Open clears it.
  std::lock_guard<std::mutex> guard(g_Player.drawLock);
  return g_Player.last;
}

void SetClock(uint32_t (*pfnNow)())
{
  g_pfnNow = pfnNow;
}

} // namespace Vistra::BinkPlayer
