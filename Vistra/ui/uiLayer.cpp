// The UI draw list: drawing state, appenders, renderer groups and the rebuild.
#include "Vistra/ui/uiLayer.h"

#include <algorithm>
#include <cstring>

#include "Corvel/core/crSystem.h"
#include "Pelgin/luaVars/luaVarsConfig.h"
#include "Vistra/landscape/trMinimapState.h"
#include "Vistra/render/reRenderDevice.h"
#include "Vistra/render/reRenderHost.h"
#include "Vistra/texture/txTextureManager.h"
#include "Vistra/ui/uiAtlasData.h"
#include "Vistra/ui/uiImages.h"
#include "Vistra/ui/uiLayerData.h"
#include "Vistra/ui/uiTransition.h"

namespace Vistra::UIL {

namespace {

using Guard = std::lock_guard<std::recursive_mutex>;

constexpr int32_t kNoLimit = 10000000;

void ClearSecondTexture(LayerData& d)
{
  d.state.secondName[0] = 0;
  d.second.place = nullptr;
}

Corvel::Box SizeBox(const Corvel::Point& size)
{
  return Corvel::Box({0, 0, Corvel::InvalidZ}, {std::max(0, size.x), std::max(0, size.y), Corvel::InvalidZ});
}

// The second texture's size: its rectangle's, or the whole texture's or image's when the rectangle is empty.
Corvel::Point SecondSize(const LayerData& d, int32_t nHandle, int32_t nImage)
{
  if (!d.second.rect.IsEmpty()) {
    Corvel::Point size = d.second.rect.Size();
    return {std::max(0, size.x), std::max(0, size.y), 0};
  }
  int32_t w = 0, h = 0;
  if (nImage >= 0) {
    w = Atlas().images[size_t(nImage)].nWidth;
    h = Atlas().images[size_t(nImage)].nHeight;
  } else if (d.pTextures) {
    std::lock_guard<std::recursive_mutex> textures(d.pTextures->Lock());
    int32_t nLevels = 0;
    d.pTextures->GetTextureSize(nHandle, &w, &h, &nLevels);
  }
  return {w, h, 0};
}

// The second texture's record for a command just appended, or -1: an engine
// texture, or a UI image when the texture manager has none of that name or a
// rectangle of it is asked for outside a transition.
int32_t ResolveSecondTexture(LayerData& d, const Corvel::Box& reference)
{
  int32_t nHandle = -1;
  if (d.pTextures) {
    std::lock_guard<std::recursive_mutex> textures(d.pTextures->Lock());
    nHandle = d.pTextures->FindOrLoadTexture(d.state.secondName);
  }
  int32_t nImage = -1;
  if (nHandle < 0 || (!d.second.rect.IsEmpty() && !d.state.pTransition)) {
    nImage = GetImage(d.state.secondName);
    if (nImage >= 0)
      nHandle = -1;
  }
  if (nHandle < 0 && nImage < 0)
    return -1;
  SecondTexture record;
  record.m_bEngineTexture = nImage < 0 ? 1 : 0;
  record.m_nTexture = nHandle;
  record.m_nImage = nImage;
  record.m_fAngle = d.second.fAngle;
  record.m_nMode = d.second.nMode;
  record.m_pTransition = d.state.pTransition;
  record.m_nAnim = d.second.nAnim;
  if (!d.second.bMapped)
    record.m_place = SizeBox(reference.Size());
  else if (d.second.place)
    d.second.place(record.m_place, reference, d.second.refSize, SecondSize(d, nHandle, nImage));
  else
    record.m_place = d.second.rect;
  d.seconds.push_back(record);
  return int32_t(d.seconds.size()) - 1;
}

// A fresh record of the kind with the state's clip, colour, blend and transition.
Command StateCommand(LayerData& d, int32_t nKind, uint32_t uColor, uint8_t nDesat)
{
  Command c;
  c.m_nKind = nKind;
  c.m_clip = d.state.clip;
  c.m_uColor = uColor;
  c.m_nDesat = nDesat;
  c.m_nBlend = d.state.nBlend;
  c.m_pTransition = d.state.pTransition;
  return c;
}

void Push(LayerData& d, const Command& c)
{
  d.commands.push_back(c);
  d.bDirty = true;
}

void AppendBare(int32_t nKind)
{
  LayerData& d = Data();
  Guard guard(d.lock);
  Command c;
  c.m_nKind = nKind;
  Push(d, c);
}

// The rebuild proper, under the game lock and the UI lock.
void Rebuild(LayerData& d)
{
  d.commands.clear();
  d.commands.reserve(1024);
  AppendBare(kDisableMask);
  d.anims.clear();
  d.seconds.clear();
  d.items.clear();
  d.bInvalidated = false;
  // The caches empty now; the rebuild may run on the script thread, so the
  // render thread lets the atlas texture and the own textures go.
  if (d.bFlush.exchange(false)) {
    FlushImageCaches();
    d.bAtlasStale = true;
  }
  // Indexes within a group: a renderer may register another one meanwhile
  // (a new group keeps the map's iterators valid).
  for (auto& entry : d.groups)
    for (size_t i = 0; i < entry.second.size(); ++i)
      entry.second[i]->Render();
  ++d.uRebuilds;
}

} // namespace

// Shared with the image appenders.
int32_t ResolveSecond(const Corvel::Box& reference) { return ResolveSecondTexture(Data(), reference); }
void ClearSecond() { ClearSecondTexture(Data()); }
void PlaceSecond(SecondPlacement place, const Corvel::Point& refSize)
{
  LayerData& d = Data();
  Guard guard(d.lock);
  d.second.place = place;
  d.second.refSize = refSize;
}
Command MakeStateCommand(int32_t nKind, uint32_t uColor, uint8_t nDesat)
{
  return StateCommand(Data(), nKind, uColor, nDesat);
}

LayerData& Data()
{
  static LayerData s_Data;
  return s_Data;
}

std::recursive_mutex& Lock() { return Data().lock; }
DrawState& State() { return Data().state; }

void SetHost(IRenderHost* pHost) { Data().pHost = pHost; }
void SetTextureManager(TextureManager* pTextures)
{
  Guard guard(Data().lock);
  Data().pTextures = pTextures;
}

namespace {

// The minimap's refresh query and marker collection read the map: both run
// under the game lock, taken before the UI lock as everywhere. On the render
// thread a busy game lock leaves the map's changes for the next update.
void UpdateMinimap(IRenderHost* pHost, bool bRenderThread, bool bCollect)
{
  if (!Minimap::IsActive())
    return;
  if (pHost && bRenderThread && !pHost->TryEnterGameLock())
    return;
  if (pHost && !bRenderThread)
    pHost->EnterGameLock();
  Corvel::Box refresh;
  if (Minimap::GetRefreshBox(refresh) && bCollect)
    Minimap::UpdateObjects(refresh);
  if (pHost)
    pHost->LeaveGameLock();
}

} // namespace

void Update(bool bRenderThread)
{
  LayerData& d = Data();
  IRenderHost* pHost = d.pHost;
  // The minimap's stale area first; its markers are collected while
  // invalidation is enabled.
  UpdateMinimap(pHost, bRenderThread, d.bEnable);
  UpdateTransitions(pHost ? pHost->GetRealTime() : Corvel::GetTimeMs());
  if (!d.bEnable || !d.bInvalidated)
    return;
  if (pHost && bRenderThread && !pHost->TryEnterGameLock())
    return;
  if (pHost && !bRenderThread)
    pHost->EnterGameLock();
  {
    Guard guard(d.lock);
    Rebuild(d);
  }
  if (pHost)
    pHost->LeaveGameLock();
}

void RegisterRenderer(int32_t nLayer, IUILRenderer* pRenderer)
{
  std::unique_ptr<IUILRenderer> owned(pRenderer);
  if (!owned || nLayer < -1)
    return;
  LayerData& d = Data();
  Guard guard(d.lock);
  d.groups[nLayer].push_back(std::move(owned)); // a script picks the layer: only used ones take room
}

void RemoveRenderers(const std::function<bool(const IUILRenderer&)>& pick)
{
  LayerData& d = Data();
  Guard guard(d.lock);
  for (auto& entry : d.groups)
    std::erase_if(entry.second, [&](const std::unique_ptr<IUILRenderer>& p) { return pick(*p); });
}

// The groups from layer -1 up to the highest used one.
size_t GetRendererGroupCount()
{
  Guard guard(Data().lock);
  const auto& groups = Data().groups;
  return groups.empty() ? 0 : size_t(int64_t(groups.rbegin()->first) + 2);
}

void Invalidate() { Data().bInvalidated = true; }
void EnableInvalidate(bool bOn) { Data().bEnable = bOn; }
bool IsInvalidated() { return Data().bInvalidated; }
bool IsInvalidateEnabled() { return Data().bEnable; }
void RequestCacheFlush() { Data().bFlush = true; }
bool IsCacheFlushRequested() { return Data().bFlush; }
bool IsDirty() { return Data().bDirty; }
void SetDirty() { Data().bDirty = true; }

std::vector<Command> GetCommands()
{
  Guard guard(Data().lock);
  return Data().commands;
}

std::vector<FrameAnim> GetFrameAnims()
{
  Guard guard(Data().lock);
  return Data().anims;
}

size_t GetRebuildCount()
{
  Guard guard(Data().lock);
  return Data().uRebuilds;
}

void SetClipRect(const Corvel::Box& box)
{
  Guard guard(Data().lock);
  Corvel::Box& clip = Data().state.clip;
  clip = box;
  if (box.max.x == -1)
    clip.max = Corvel::Point(kNoLimit, kNoLimit);
}

Corvel::Box GetClipRect()
{
  Guard guard(Data().lock);
  return Data().state.clip;
}

void SetScreenSizeSource(ScreenSizeSource source) { Data().screenSource = source; }

void GetScreenSize(int32_t& nWidth, int32_t& nHeight)
{
  nWidth = nHeight = 0;
  // The first view's size (the engine installs the source), else the back buffer.
  ScreenSizeSource source = Data().screenSource;
  if (!(source && source(nWidth, nHeight)))
    if (RenderDevice* pDevice = RenderDevice::GetCurrent())
      pDevice->GetBackBufferSize(nWidth, nHeight);
  if (nWidth <= 0 || nHeight <= 0) {
    nWidth = Pelgin::Var::config::Width;
    nHeight = Pelgin::Var::config::Height;
  }
  nWidth = nWidth > 0 ? nWidth : 1;
  nHeight = nHeight > 0 ? nHeight : 1;
}

Corvel::Box GetScreenBox()
{
  int32_t nWidth = 0, nHeight = 0;
  GetScreenSize(nWidth, nHeight);
  return Corvel::Box(Corvel::Point(0, 0), Corvel::Point(nWidth, nHeight));
}

void ResetClipRect()
{
  Corvel::Box screen = GetScreenBox();
  Guard guard(Data().lock);
  Data().state.clip = screen;
  Data().clipScreen = screen;
}

void SetMinimapMask(const char* pName)
{
  LayerData& d = Data();
  Guard guard(d.lock);
  d.state.nMinimapMask = -1;
  if (!pName || !*pName || !d.pTextures)
    return;
  std::lock_guard<std::recursive_mutex> textures(d.pTextures->Lock());
  d.state.nMinimapMask = d.pTextures->GetTextureHandle(pName);
}

void AppendCommand(const Command& command)
{
  Guard guard(Data().lock);
  Push(Data(), command);
}

void AddSolidRect(const Corvel::Box& box, uint32_t uColor, uint8_t nDesat)
{
  LayerData& d = Data();
  Guard guard(d.lock);
  Command c = StateCommand(d, kSolidRect, uColor, nDesat);
  c.m_dest = box;
  Push(d, c);
  ClearSecondTexture(d);
}

void AddTriangle(const Corvel::Point& a, const Corvel::Point& b, const Corvel::Point& c3, uint32_t uColor,
                 uint8_t nDesat)
{
  LayerData& d = Data();
  Guard guard(d.lock);
  Command c = StateCommand(d, kTriangle, uColor, nDesat);
  c.m_dest = Corvel::Box(a, b);
  c.m_src.min = c3;
  Push(d, c);
  ClearSecondTexture(d);
}

void AddLine(const Corvel::Point& a, const Corvel::Point& b, uint32_t uColor, uint8_t nDesat)
{
  LayerData& d = Data();
  Guard guard(d.lock);
  Command c = StateCommand(d, kLine, uColor, nDesat);
  c.m_dest = Corvel::Box(a, b);
  Push(d, c);
  ClearSecondTexture(d);
}

void AddTexture(const FrameAnim* pAnim, int32_t nTexture, uint32_t uColor, uint8_t nDesat, float fAngle,
                const Corvel::Box& dest)
{
  LayerData& d = Data();
  Guard guard(d.lock);
  Command c = StateCommand(d, kTexture, uColor, nDesat);
  c.m_nTexture = nTexture;
  c.m_dest = dest;
  c.m_fAngle = fAngle;
  if (pAnim)
    c.m_nAnim = AddFrameAnimation(*pAnim);
  Push(d, c);
  if (d.state.secondName[0])
    d.commands.back().m_nSecondTex = ResolveSecondTexture(d, d.second.bMapped ? c.m_src : c.m_dest);
}

void BeginMask() { AppendBare(kBeginMask); }
void EndMask() { AppendBare(kEndMask); }
void DisableMask() { AppendBare(kDisableMask); }

void DrawMinimap(const Corvel::Box& box, float fAngle)
{
  LayerData& d = Data();
  Guard guard(d.lock);
  Command c;
  c.m_nKind = kMinimap;
  c.m_dest = box;
  c.m_clip = d.state.clip;
  c.m_nTexture = d.state.nMinimapMask;
  c.m_pTransition = d.state.pTransition;
  c.m_fAngle = fAngle;
  Push(d, c);
}

int32_t AddFrameAnimation(const FrameAnim& anim)
{
  LayerData& d = Data();
  Guard guard(d.lock);
  d.anims.push_back(anim);
  return int32_t(d.anims.size()) - 1;
}

} // namespace Vistra::UIL
