// Renderer start-up and shutdown: the window, the device with its fall-back
// modes, the video-memory probe, the shader pack and the essential services.
#include "Vistra/landscape/trMinimapState.h"
#include "Vistra/scene/scSceneSky.h"
#include "Vistra/engine/enEngine.h"
#include "Vistra/engine/enRoadLua.h"

#include <cstdio>
#include <cstring>

#include "Corvel/core/crChannels.h"
#include "Corvel/core/crDebug.h"
#include "Corvel/core/crSystem.h"
#include "Corvel/core/crSystemInfo.h"
#include "Corvel/core/crTerminal.h"
#include "Corvel/core/crVersion.h"
#include "Corvel/fs/fsFacade.h"
#include "Corvel/fs/fsMemBlock.h"
#include "Corvel/os/osGLContext.h"
#include "Corvel/os/osThread.h"
#include "Corvel/os/osWindow.h"
#include "Vistra/overlay/ovCodeRenderables.h"
#include "Vistra/overlay/ovPreciseEngine.h"
#include "Pelgin/luaVars/luaVarsConfig.h"
#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/engine/enEngineServices.h"
#include "Vistra/engine/enRendererLua.h"
#include "Vistra/particles/parFrames.h"
#include "Vistra/engine/enRenderConfig.h"
#include "Vistra/granny/grnMesh.h"
#include "Vistra/granny/grnStartup.h"
#include "Vistra/granny/grnStateRenderData.h"
#include "Vistra/scene/scLightShaders.h"
#include "Vistra/scene/scRenderObjGC.h"
#include "Vistra/engine/enFrameWork.h"
#include "Vistra/font/fnFaceRegistry.h"
#include "Vistra/font/fnFontFiles.h"
#include "Vistra/render/reBuffers.h"
#include "Vistra/render/reDynVBStack.h"
#include "Vistra/render/reRenderDevice.h"
#include "Vistra/render/reRenderHost.h"
#include "Vistra/render/reStatGraphs.h"
#include "Vistra/shader/reShaderCache.h"
#include "Vistra/shader/reShaderStartup.h"
#include "Vistra/ui/uiImages.h"
#include "Vistra/ui/uiLayer.h"
// Statistics text, cursor and world labels.
#include "Vistra/engine/enStatsText.h"
#include "Vistra/landscape/trGrass.h"
#include "Vistra/overlay/ovTextLabels.h"
#include "Vistra/ui/uiCursor.h"

namespace Vistra {

using namespace vd3d;

namespace {

// PrepareShaderPack fills in the build number, so build 1234 uses shaders.1234.qpk and does not
// pick up the copy made for another build.
const char kPackFormat[] = "AppData/ShaderCache/shaders.%d.qpk";
const char kShippedPack[] = "Packs/ShaderCache.qpk";
const char kPackFolder[] = "AppData/ShaderCache/";
constexpr int32_t kProbeLimit = 4096;      // 1 MB targets; more means a card beyond 4 GB
constexpr uint32_t kInstanceCap = 4096;    // instances one draw may ask for
// InitServices stores the handle of entry i in systemTextures[i] and loops to a fixed 4, so order
// and length must change in both places together.
const char* const kSystemTextures[4] = {"Common/ui/system/green.dds", "Common/ui/system/red.dds",
                                        "Common/ui/system/black.dds", "Common/ui/system/disabled_diffuse.dds"};

// Looks for each word anywhere in the text, so "top left" and "topleft" both give 0x8 | 0x20 =
// 0x28. Case counts, and text with none of the words gives 0.
uint32_t AlignFlags(const std::string& align)
{
  uint32_t u = 0;
  const std::pair<const char*, uint32_t> kWords[] = {{"top", 0x8}, {"bottom", 0x10}, {"left", 0x20}, {"right", 0x40}};
  for (const auto& [pWord, uFlag] : kWords)
    if (align.find(pWord) != std::string::npos)
      u |= uFlag;
  return u;
}

// One step of the pack copy; prints the error and answers false when it failed.
bool PackStep(Corvel::ErrorCategory err, const char* pMessage)
{
  // An ErrorCategory tests true when it holds an error. The message needs exactly one %s, which
  // the error fills.
  if (!err)
    return true;
  CR_PRINT(Corvel::g_chVistra, pMessage, err);
  return false;
}

// Copies the shipped pack to a temporary beside the target, renamed over it
// only once whole: a failed copy never leaves a short pack behind.
bool CopyShippedPack(const std::string& path)
{
  Corvel::RCPtr<Corvel::IBlock> in, out;
  if (!PackStep(Corvel::FS::Open(in, kShippedPack, Corvel::FS::OPEN_READ | Corvel::FS::OPEN_RAW),
                "ERROR: can not open shader pack file: %s\n"))
    return false;
  // A creation error matters only if the folder is still absent afterwards; a folder that already
  // exists is no obstacle. PackStep is called here just to print the reason.
  Corvel::ErrorCategory err = Corvel::FS::CreateDirectory(kPackFolder);
  if (err && !Corvel::FS::Exists(kPackFolder) && !PackStep(err, "ERROR: can not create path for shader cache: %s\n"))
    return false;
  std::string temp = path + ".tmp";
  uint32_t uMode = Corvel::FS::OPEN_WRITE | Corvel::FS::OPEN_CREATE | Corvel::FS::OPEN_TRUNCATE;
  if (!PackStep(Corvel::FS::Open(out, temp.c_str(), uMode), "ERROR: can not create shader pack file: %s\n"))
    return false;
  err = Corvel::CopyBlock(in, out);
  if (!err)
    err = out->Flush();
  // Lets go of the written block before the rename. The flush comes first, while its error can
  // still keep an incomplete file from replacing the target.
  out = nullptr;
  if (!err)
    err = Corvel::FS::Replace(temp.c_str(), path.c_str());
  if (PackStep(err, "ERROR: can not copy shader pack: %s\n"))
    return true;
  // Reached when the copy, the flush or the rename failed; the temporary is of no use to a later
  // start, which truncates and rewrites it.
  Corvel::FS::Delete(temp.c_str());
  return false;
}

} // namespace

void Engine::FillInitParams(EngineInitParams& params)
{
  namespace Cfg = Pelgin::Var::config;
  // Resets every field to its default, so anything the caller set beforehand is lost. StartDrawing
  // therefore assigns nIcon after this call.
  params = EngineInitParams();
  std::string title = Corvel::GetCachedAppName(true);
  std::snprintf(params.title, sizeof params.title, "%s", title.empty() ? "Verdano" : title.c_str());
  params.nWidth = Cfg::Width != 0 ? int32_t(Cfg::Width) : 0;
  params.nHeight = Cfg::Height != 0 ? int32_t(Cfg::Height) : 0;
  bool bFull = Cfg::IsFullscreen;
  params.uWindowFlags = (bFull ? 0x5u : 0u) | AlignFlags(*Cfg::Align.Get());
  // Fullscreen with VSync gives 0x408 | 0x200 = 0x608. InitDevice later tests the 0x400 bit when
  // it sets the window's video mode.
  params.uDeviceFlags = (bFull ? 0x408u : 0u) | (Cfg::VSync != 0 ? 0x200u : 0u) | (Cfg::RefRast != 0 ? 0x100u : 0u);
  params.nRefresh = Cfg::Frequency;
  params.nMaxVramMb = Cfg::MaxVramMb;
}

// Lists the modes in the order InitDevice tries them: the configured one first, unless safe mode
// is on or a dimension is missing, then three fixed sizes with refresh 0. The list is never empty.
std::vector<VideoMode> Engine::ModeCandidates(const EngineInitParams& params, bool bSafeMode)
{
  std::vector<VideoMode> modes;
  if (!bSafeMode && params.nWidth > 0 && params.nHeight > 0)
    modes.push_back({params.nWidth, params.nHeight, params.nRefresh});
  // The configured shape picks the fall-back order even in safe mode. 1920x1080 is 1.78, so
  // 1280x720 comes first; 1600x1200 is 1.33, so 1024x768 does. A height of 0 skips the division
  // and counts as not wide.
  bool bWide = params.nHeight > 0 && float(params.nWidth) / float(params.nHeight) > 1.5f;
  if (bWide)
    modes.insert(modes.end(), {{1280, 720, 0}, {1280, 800, 0}, {1024, 768, 0}});
  else
    modes.insert(modes.end(), {{1024, 768, 0}, {1280, 720, 0}, {1280, 800, 0}});
  return modes;
}

std::string Engine::PrepareShaderPack(uint32_t uBuild)
{
  char path[128];
  std::snprintf(path, sizeof path, kPackFormat, int32_t(uBuild));
  // Existence alone decides. That is enough to rule out a half-written pack because
  // CopyShippedPack gives the file this name only after a complete copy.
  if (Corvel::FS::Exists(path)) {
    CR_PRINT(Corvel::g_chVistra, "shader pack %s reused\n", path);
    return path;
  }
  // Without a copy the shaders start straight from the shipped pack, so a failure here does not
  // stop start-up.
  if (!CopyShippedPack(path))
    return kShippedPack;
  CR_PRINT(Corvel::g_chVistra, "shader pack %s copied from %s\n", path, kShippedPack);
  return path;
}

// Imitates a card with less memory: fills video memory with 1 MB targets, frees as many as the
// wanted megabytes and keeps the rest occupied. With 1000 targets made and a limit of 256, 256 are
// freed and 744 stay held. Returns the number held, 0 without a device.
int32_t Engine::ProbeVideoMemory(int32_t nMaxVramMb)
{
  RenderDevice* pDevice = GetDevice();
  if (!pDevice)
    return 0;
  RenderTargetDesc desc;
  // 512 x 512 pixels at 4 bytes each is exactly 1 MB, which lets the code below treat target
  // counts as megabytes.
  desc.uWidth = desc.uHeight = 512;
  desc.uColorKind = 1;
  desc.colorFormat = D3DFMT_A8R8G8B8;
  desc.uDepthKind = 0;
  desc.name = "artificial RT";
  std::vector<int32_t> targets;
  // The size test comes first, so no target is created beyond the limit and then left out of the
  // list. Otherwise a negative index, meaning a failed creation, ends the loop.
  for (int32_t nIndex; int32_t(targets.size()) < kProbeLimit && (nIndex = pDevice->CreateRenderTarget(desc)) >= 0;)
    targets.push_back(nIndex);
  int32_t nFreed = 0;
  if (int32_t(targets.size()) == kProbeLimit) {
    CR_PRINT(Corvel::g_chVistra, "** Setup of maximal VRAM failed: system can allocate more than 4Gb of VRAM?!\n");
    // Memory was not exhausted, so holding targets would not produce the wanted limit; all of them
    // are given back.
    nFreed = int32_t(targets.size());
  } else {
    // A wish larger than what could be allocated frees everything, leaving no artificial limit.
    nFreed = std::min(nMaxVramMb, int32_t(targets.size()));
  }
  for (int32_t i = 0; i < nFreed; ++i) {
    pDevice->DeleteRenderTarget(targets.back());
    targets.pop_back();
  }
  if (nFreed < kProbeLimit)
    CR_PRINT(Corvel::g_chVistra, "** Maximal VRAM succeeded: %d RT-s allocated, %d RT-s freed (1 RT - 1mb)\n",
             int32_t(targets.size()), nFreed);
  // The held targets must outlive this call to keep the memory occupied; Done deletes them while
  // the device still exists.
  m_ProbeTargets.insert(m_ProbeTargets.end(), targets.begin(), targets.end());
  // Below the limit the loop ends on a creation that failed on purpose, so that failure must not
  // remain recorded against later work.
  RenderDevice::ClearResourceFailure();
  return int32_t(targets.size());
}

// Opens a window if drawing is wanted and none exists, then tries each candidate mode on one
// device object until one works. On success the device belongs to the services' frames and the
// calling thread becomes the render thread. A failure undoes nothing here; Done does that by the
// flags set along the way.
bool Engine::InitDevice(const EngineInitParams& params)
{
  if (m_bDraw && !Corvel::Terminal::HasWindow() && Corvel::OS::Window::InitVideo() &&
      Corvel::OS::Window::HasDisplay()) {
    Corvel::OS::Window::RequestGL(4, 5);
    int32_t w = params.nWidth > 0 ? params.nWidth : 1280, h = params.nHeight > 0 ? params.nHeight : 720;
    m_bOpenedWindow = Corvel::RenderWindow::Init(params.title, w, h, params.uWindowFlags, uint32_t(params.nIcon));
    if (!m_bOpenedWindow) {
      CR_PRINT_ERROR(Corvel::g_chVistra, "RenderWindow::Init failed\n");
      return false;
    }
  }
  // The host is set before any mode is tried, so m_bHostSet is true even if all of them fail, and
  // Done still takes the host away.
  RenderDevice::SetHost(m_pHost);
  m_bHostSet = true;
  auto pDevice = std::make_unique<RenderDevice>();
  for (const VideoMode& mode : ModeCandidates(params, Pelgin::Var::config::IsSafeMode)) {
    int32_t w = mode.nWidth, h = mode.nHeight;
    if (m_bOpenedWindow) {
      Corvel::Terminal::SetVideoMode(w, h, (params.uDeviceFlags & 0x400) != 0);
      // The window may not get the size asked for, so the device and the record of tried modes use
      // the client size it really has.
      w = Corvel::Terminal::GetClientWidth();
      h = Corvel::Terminal::GetClientHeight();
    }
    m_TriedModes.push_back({w, h, mode.nRefresh});
    if (pDevice->Init(w, h, pDevice.get(), params.uDeviceFlags, mode.nRefresh)) {
      CR_PRINT(Corvel::g_chVistra, "video mode %dx%d, %d Hz, flags 0x%x\n", w, h, mode.nRefresh, params.uDeviceFlags);
      pDevice->SetBuildLock(&m_RecordLock);
      // The local pointer is empty after this move; from here on the device is reached through
      // GetDevice.
      m_pServices->frames.Adopt(std::move(pDevice));
      // The device starts its lists afresh when made: the engine joins them now.
      RenderDevice::AddLostCallback(ClearFramesOnReset);
      SetRenderThread(Corvel::OS::GetCurrentThreadId());
      return true;
    }
  }
  CR_PRINT_ERROR(Corvel::g_chVistra, "[[PELGIN_VIDEO_FAIL][Failed to initialize video mode.][]]\n");
  return false;
}

// The services every later frame needs; the first that cannot be made is named.
bool Engine::InitServices()
{
  // Relies on InitDevice having succeeded, since the pointer is used unchecked.
  RenderDevice& device = *GetDevice();
  IDirect3DDevice9* pDevice = RenderDevice::GetDevice();
  D3DCAPS9 caps;
  if (!pDevice || pDevice->GetDeviceCaps(&caps) != S_OK)
    return Fail("texture manager");
  m_pServices->textures.SetDevice(pDevice, caps.MaxTextureWidth, caps.MaxTextureHeight);
  // Streamed textures go through the dynamic texture manager from the
  // start unless the configuration turns streaming off; scripts may switch later.
  m_pServices->textures.SetMode(Pelgin::Var::vistra::UseDtm != 0);
  VertexBuffer::SetDevice(pDevice);
  IndexBuffer::SetDevice(pDevice);
  std::string pack = PrepareShaderPack(uint32_t(Corvel::Version::Load()->GetBuild()));
  // The variable is written only when the path differs, so an unchanged path causes no assignment.
  if (pack != *Pelgin::Var::vistra::ShaderCachePath.Get())
    Pelgin::Var::vistra::ShaderCachePath.SetValue(pack);
  StartShaders(pack.c_str());
  // Set before the checks below, so that Done stops the shaders even when a later service fails.
  m_pServices->bShaders = true;
  if (!GetEngineStandardParams())
    return Fail("standard parameters");
  if (!GetShaderCache())
    return Fail("shader cache");
  device.CreateMainRenderTarget();
  m_nMainRT = device.GetSceneTarget();
  if (m_nMainRT < 0)
    return Fail("main render target");
  // Scales the modifier by target height relative to 768 lines: a height of 1536 doubles it, 1080
  // multiplies it by about 1.41.
  m_fBillboardDistance = float(MainTargetHeight()) * float(Pelgin::Var::vistra::BillboardDistanceModifier) / 768.0f;
  for (int32_t i = 0; i < 4; ++i)
    m_pServices->systemTextures[i] = m_pServices->textures.GetTextureHandle(kSystemTextures[i]);
  StartFonts();
  LoadFontsForLanguage();
  UIL::SetHost(m_pHost);
  UIL::SetTextureManager(&m_pServices->textures);
  UIL::Init();
  GetFontFace("droid, 16"); // the UI's default font, id 0
  UIL::WarmCenterRectangles();
  m_Renderers.pUI->Init();
  CreateInstanceBuffer(kInstanceCap);
  if (!GetInstanceBuffer() || !GetInstanceBuffer()->Buffer().GetDeviceBuffer())
    return Fail("instance buffer");
  PreciseSelectionInit();
  m_pServices->bPreciseSelection = true;
  m_pParticleFrames = std::make_unique<ParticleFrames>(pDevice, GetShaderCache(), &m_pServices->textures);
  // Fills only an empty place: a particle renderer supplied through SetServices beforehand stays
  // in use.
  if (m_Renderers.pParticles == &m_NoParticles)
    m_Renderers.pParticles = m_pParticleFrames.get();
  InstallRoadSystemLinks(this);
  return true;
}

// The name finishes the logged sentence and is kept in m_InitError. The constant false lets
// callers write "return Fail(...)".
bool Engine::Fail(const char* pObject)
{
  m_InitError = pObject;
  CR_PRINT_ERROR(Corvel::g_chVistra, "engine start-up: cannot make the %s\n", pObject);
  return false;
}

// StartDrawing runs this once, at the first frame. The optional memory probe comes between device
// and services, so that textures and buffers are made under the reduced memory.
bool Engine::Init(const EngineInitParams& params)
{
  m_InitError.clear();
  m_TriedModes.clear();
  if (!InitDevice(params)) {
    m_InitError = "video mode";
    return false;
  }
  if (Pelgin::Var::config::Developer && params.nMaxVramMb != 0)
    ProbeVideoMemory(params.nMaxVramMb);
  if (!InitServices())
    return false;
  Grass::InstallRealmLinks(true);
  // The constructor reset the clock too, but drawing may start much later, so it begins again from
  // the present time.
  ResetClock(Corvel::GetTimeMs());
  StepClock(Corvel::GetTimeMs());
  return true;
}

void Engine::SetServices(const RendererServices& services)
{
  m_Renderers.pScene = services.pScene ? services.pScene : &m_NoScene;
  m_Renderers.pLandscape = services.pLandscape ? services.pLandscape : &m_NoLandscape;
  m_Renderers.pUI = services.pUI ? services.pUI : &m_NoUI;
  m_Renderers.pParticles = services.pParticles ? services.pParticles : &m_NoParticles;
}

void Engine::LoadSystemResources()
{
  // The material manager was made with the shader cache when drawing started (StartMaterials).
  m_Renderers.pScene->LoadResources();
  m_bSystemResourcesLoaded = true;
}

void Engine::SetTerrain(void* pTerrain, void* pRealm)
{
  if (!pRealm)
    m_Renderers.pScene->FlushRenderObjects();
  m_Renderers.pLandscape->ClearGrass();
  m_Renderers.pLandscape->SetTerrain(pTerrain, pRealm);
  ResetCounters();
  ClearFrameHold();
}

// Also runs from the destructor, for engines that never drew or failed half-way. Steps that need a
// matching start are guarded by flags or null tests, and users of a resource are released before
// the resource, with the device near the end.
bool Engine::Done()
{
  RemoveRenderConfigHooks();
  m_Renderers.pLandscape->ClearGrass();
  Grass::InstallRealmLinks(false);
  // The road systems read this engine's frame counter while it is installed.
  RemoveRoadSystemLinks(this);
  Grass::Get().ClearLocked();
  Grass::Get().ReleaseRenderData();
  // The lookup holds a plain pointer to the material sets, which are destroyed further down.
  Grass::Get().SetMaterialLookup(nullptr);
  m_Renderers.pScene->FlushRenderObjects();
  GetRenderObjGC().Flush();
  m_Renderers.pLandscape->Done();
  m_Renderers.pParticles->Done();
  m_Renderers.pScene->Done();
  m_Renderers.pUI->Done();
  ReleaseSceneSky();
  Minimap::Done();
  StopStatsText();
  // The scripts' graphs belong to the renderer's run.
  ResetCounters();
  DsgDeleteAll();
  DoneCursors();
  DoneTextBillboards();
  if (UIL::IsInitialised())
    UIL::Done();
  ClearFontFaces();
  UIL::SetTextureManager(nullptr);
  // The host set at start-up may go with the engine: the UI layer's minimap
  // and transition steps must not reach it afterwards.
  UIL::SetHost(nullptr);
  // Must precede the next line: the particle pointer may name m_pParticleFrames.
  SetServices({});
  m_pParticleFrames.reset();
  DestroyInstanceBuffer();
  VertexBuffer::SetDevice(nullptr);
  IndexBuffer::SetDevice(nullptr);
  if (m_pDither)
    m_pDither->Release();
  if (m_pRotation)
    m_pRotation->Release();
  m_pDither = m_pRotation = nullptr;
  ClearFrameWork(true);
  for (auto& pFrame : m_pFrames)
    pFrame.reset();
  m_pBuildFrame.store(nullptr);
  m_pRenderFrame.store(nullptr);
  // The models, boxes and materials hold buffers, shaders and textures: they go first.
  if (m_pServices->bGrannyAssets) {
    StopGrannyAssets();
    ResetMeshUploader();
  }
  m_pServices->bGrannyAssets = false;
  m_pServices->boxGrid.Stop();
  m_pServices->bBoxGrid = false;
  // The world frame's passes hold boxes, queues and a depth target.
  m_pPasses = &m_NoPasses;
  // Noted before the reset, because the passes' existence is the sign that StartDrawing ran
  // InitCodeRenderables.
  bool bOverlays = m_pDrawPasses != nullptr;
  // Points into the object m_pDrawPasses owns, so it is cleared first.
  m_pTerrainConfig = nullptr;
  m_pDrawPasses.reset();
  if (bOverlays)
    ShutdownCodeRenderables();
  if (m_pServices->bPreciseSelection)
    PreciseSelectionDone();
  m_pServices->bPreciseSelection = false;
  // Unhooks the shader, label and queue callbacks that reach the texture manager before its
  // textures go.
  StopMaterialTextureRequests();
  SetScriptMaterials(nullptr);
  // Render data still naming the source's sets goes with it.
  if (m_pServices->materialSource) {
    ReleaseAllStateRenderData();
    SetMaterialSource(nullptr);
  }
  // Reverse order of making: the source refers to the sets, and the sets were built over the
  // material textures.
  m_pServices->materialSource.reset();
  m_pServices->materials.reset();
  m_pServices->materialTextures.reset();
  // The deferred light and composition variants are process-wide: left
  // behind, they would keep this device alive into the next engine's run.
  ClearLightShaderMaps();
  if (m_pServices->bShaders)
    StopShaders();
  m_pServices->bShaders = false;
  // Device textures go before the device that made them.
  m_pServices->textures.ReleaseAllTextures();
  m_pServices->textures.SetDevice(nullptr, 0, 0);
  // The device is null if no mode worked; the probe list is then empty as well.
  if (RenderDevice* pDevice = GetDevice())
    for (int32_t nIndex : m_ProbeTargets)
      pDevice->DeleteRenderTarget(nIndex);
  m_ProbeTargets.clear();
  m_pServices->frames.Stop();
  if (m_bHostSet)
    RenderDevice::SetHost(nullptr);
  m_bHostSet = false;
  // A window that existed before this engine started is left open.
  if (m_bOpenedWindow)
    Corvel::Terminal::Done();
  m_bOpenedWindow = false;
  return true;
}

} // namespace Vistra
