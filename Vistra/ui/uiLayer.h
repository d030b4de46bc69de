// The UI layer: a retained list of draw commands that scripts rebuild when
// the interface is invalidated, turned by the render thread into one vertex
// buffer and a list of draw items drawn over the scene every frame.
//
// Threads: the script thread appends (inside the update's renderers or from
// any script call) and the render thread builds and draws; every operation
// here takes the UI lock, a recursive mutex. Lock order: the game lock (the
// host's) before the UI lock, the UI lock before the texture manager's.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "Corvel/core/crBox.h"

namespace Vistra {

class IRenderHost;
class IUILRenderer;
class TextureManager;

namespace vd3d {
class IDirect3DBaseTexture9;
}

namespace UIL {

enum CommandKind : int32_t
{
  kImage = 0, kTexture = 1, kText = 2, kSolidRect = 3, kMinimap = 4, kTriangle = 5, kMovie = 6, kLine = 7,
  kBeginMask = 10, kEndMask = 11, kDisableMask = 12
};

// One record of the draw list. Triangles keep their corners in m_dest.min,
// m_dest.max and m_src.min; lines their ends in m_dest.min and m_dest.max.
struct Command
{
  int32_t m_nKind = 0;
  int32_t m_nIndex = 0;
  int32_t m_nTexture = -1; // engine texture handle, or the minimap mask; -1 none
  void* m_pObject = nullptr;
  Corvel::Box m_dest, m_src, m_clip;
  uint32_t m_uColor = 0; // ARGB
  int32_t m_nBlend = 1;  // 1 normal, 2 additive, anything else keeps the device's
  void* m_pTransition = nullptr;
  int32_t m_nAnim = -1;      // animated-frame record, -1 none
  int32_t m_nSecondTex = -1; // second-texture record, -1 none
  float m_fAngle = 0.0f;     // degrees
  uint8_t m_nDesat = 0;
};

// Where a mapped second texture lies for a command: the command's reference
// box taken from the reference size into the second texture's size.
using SecondPlacement = void (*)(Corvel::Box& out, const Corvel::Box& box, const Corvel::Point& from,
                                 const Corvel::Point& to);

struct SecondTexture
{
  int32_t m_bEngineTexture = 0;
  int32_t m_nImage = -1;
  int32_t m_nTexture = -1;
  float m_fAngle = 0.0f;
  Corvel::Box m_place;
  uint8_t m_nMode = 0;
  void* m_pTransition = nullptr;
  int32_t m_nAnim = -1;
};

enum FrameFlags : uint16_t { kFrameRevert = 1, kFrameReverse = 2, kFrameRealtime = 4, kFrameSequential = 8 };

// A sprite-sheet sequence: which cell of a rows x columns grid shows now.
struct FrameAnim
{
  uint16_t m_uFlags = 0;
  uint16_t m_nRows = 1;
  uint16_t m_nColumns = 1;
  uint16_t m_nLoops = 0; // 0 endless
  uint16_t m_nStartFrame = 0;
  uint16_t m_nIntervalFrames = 1;
  uint16_t m_nIntervalDuration = 1000; // ms
  uint32_t m_uStartTime = 0;           // ms
  int16_t m_nFrame = 0;
  int16_t m_nActiveFrame = -1;
  int16_t m_nFrameCount = -1; // -1: rows x columns
};

// The registers every appender copies into its command.
struct DrawState
{
  uint32_t uColor = 0;
  uint8_t nDesat = 0;
  int32_t nBlend = 1;
  Corvel::Box clip;
  void* pTransition = nullptr;
  int32_t nFont = 0;
  int32_t nMinimapMask = -1;
  // The second texture: inactive while the name is empty.
  char secondName[260] = {};
};

// 40 bytes, the layout the UI effect reads.
struct Vertex
{
  float x, y, u, v; // clip space, atlas coordinates
  float u2, v2;     // second texture
  float fDesat, fRotation, fAspect;
  uint32_t uColor;
};
static_assert(sizeof(Vertex) == 40);

enum ItemType : int32_t
{
  kItemQuad = 1, kItemMinimap = 4, kItemMovie = 6, kItemTriangles = 8, kItemLines = 9,
  kItemBeginMask = 10, kItemEndMask = 11, kItemDisableMask = 12
};

struct DrawItem
{
  int32_t nType = 0;
  Corvel::Box dest, clip, src;
  int32_t nTexWidth = 0, nTexHeight = 0, nTexDepth = 0;
  vd3d::IDirect3DBaseTexture9* pTexture = nullptr; // quads; the mask handle rides in nMinimapMask
  int32_t nMinimapMask = -1;
  uint32_t uColor = 0;
  uint8_t nDesat = 0;
  float fAngle = 0.0f;
  int32_t nCenterX = 0, nCenterY = 0;
  int32_t nBlend = 1;
  const Command* pCommand = nullptr; // quads: set when animated or second-textured
  void* pObject = nullptr;           // movie frames: the movie object
  vd3d::IDirect3DBaseTexture9* pSecond = nullptr;
  uint32_t uFirstVertex = 0, uVertexCount = 0; // runs
};

// --- lifecycle (uiLayer.cpp, uiDevice.cpp) ---
// Renderer start-up on the render thread once the device exists.
void Init();
// Releases device objects and renderers; the registers go back to their start values.
void Done();
bool IsInitialised();
// The shell's game lock and clock, and the engine's texture manager (null: none).
void SetHost(IRenderHost* pHost);
void SetTextureManager(TextureManager* pTextures);
std::recursive_mutex& Lock();

// --- the list and its rebuild ---
// Rebuilds the list when invalidated and rebuilding is on. Callers hold no UI
// lock. The render thread passes true: it rebuilds only when the game lock is
// free at once, and otherwise leaves the rebuild to the script thread's tick.
void Update(bool bRenderThread = false);
// Takes ownership; layer -1 is the first group.
void RegisterRenderer(int32_t nLayer, IUILRenderer* pRenderer);
// Deletes the renderers the predicate picks (those of a script state that
// is about to close, say), under the UI lock.
void RemoveRenderers(const std::function<bool(const IUILRenderer&)>& pick);
size_t GetRendererGroupCount();
void Invalidate();
void EnableInvalidate(bool bOn);
bool IsInvalidated();
bool IsInvalidateEnabled();
void RequestCacheFlush();
bool IsCacheFlushRequested();
bool IsDirty();
void SetDirty();
// Copies for inspection.
std::vector<Command> GetCommands();
std::vector<FrameAnim> GetFrameAnims();
size_t GetRebuildCount();

// --- drawing state ---
DrawState& State(); // under Lock()
void SetClipRect(const Corvel::Box& box);
Corvel::Box GetClipRect();
// (0, 0)-(W, H) of the screen; never empty.
Corvel::Box GetScreenBox();
void GetScreenSize(int32_t& nWidth, int32_t& nHeight);
// Where the screen size comes from; null goes back to the back buffer's size.
using ScreenSizeSource = bool (*)(int32_t& nWidth, int32_t& nHeight);
void SetScreenSizeSource(ScreenSizeSource source);
void ResetClipRect();
void SetMinimapMask(const char* pName);
// With a name (at most 259 characters kept), the second texture later images,
// textures and texts take: its rectangle (empty: the whole texture), mapped
// onto their source box or laid over their box, the mode byte, the angle and
// an animation (null: none). A null name makes it inactive.
void SetSecondTexture(const char* pName, const Corvel::Box& rect, bool bMapped, uint8_t nMode, float fAngle,
                      const FrameAnim* pAnim);

// --- appenders ---
void AddSolidRect(const Corvel::Box& box, uint32_t uColor, uint8_t nDesat);
void AddTriangle(const Corvel::Point& a, const Corvel::Point& b, const Corvel::Point& c, uint32_t uColor,
                 uint8_t nDesat);
void AddLine(const Corvel::Point& a, const Corvel::Point& b, uint32_t uColor, uint8_t nDesat);
// pAnim: null or a record to append with the command.
void AddTexture(const FrameAnim* pAnim, int32_t nTexture, uint32_t uColor, uint8_t nDesat, float fAngle,
                const Corvel::Box& dest);
void BeginMask();
void EndMask();
void DisableMask();
void DrawMinimap(const Corvel::Box& box, float fAngle);
int32_t AddFrameAnimation(const FrameAnim& anim);
// Appends a raw command as the appenders do (copies nothing from the state).
void AppendCommand(const Command& command);

// --- per frame (uiFrames.cpp, uiVertices.cpp, uiDrawPass.cpp) ---
// Moves the animated frames; uSessionMs is the session's real time, uTicks the tick count.
void StepFrameAnimations(uint32_t uSessionMs, uint32_t uTicks);
void BuildVertices();
void DrawItems();
// The whole per-frame entry: the backdrop, then the items.
void RenderFrame();
// The full-screen movie, below everything else the layer draws.
void RenderBackdrop();
// Atlas, frames, vertices and draw of the items, over the backdrop.
void RenderItems();
void OnDeviceLost();
const std::vector<Vertex>& GetVertices();
const std::vector<DrawItem>& GetItems();
uint32_t GetVertexCapacity();

// --- clipping helpers ---
bool ClipSpan(int32_t& a, int32_t& b, float& sa, float& sb, float& ta, float& tb, int32_t nMin, int32_t nMax);
bool ClipLine(const Corvel::Box& clip, float p[2], float q[2]);
int32_t ClipPolygon(const float (*pIn)[2], int32_t n, float a, float b, float c, float (*pOut)[2]);
// Pixel x or y to clip space for a screen side of nSize pixels.
inline float ToClip(float f, int32_t nSize) { return (f - 0.5f) * 2.0f / float(nSize) - 1.0f; }

} // namespace UIL
} // namespace Vistra
