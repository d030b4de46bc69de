// Trails: ribbons drawn behind a row of moving spots of an animated parent
// ("trail1", "trail2", ... on the parent's entity). A trail samples the
// spots' world positions every "vistra.TrailSamplingTime" ms into a ring of
// rows and draws the ring as one strip of quads per pair of neighbouring
// spots. All trails share one vertex buffer cut into slots, one index
// buffer per cross-section count, one declaration and "trail.fx".
//
// Init and Done run on the main thread at renderer start-up and shutdown;
// trail objects are updated and drawn on the render side (the scene's
// visit), their vertices reach the device through the engine's upload queue.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Corvel/core/crVector.h"
#include "Vistra/device/vdDevice.h"
#include "Vistra/queue/rqRenderObj.h"
#include "Vistra/queue/rqRenderOp.h"

namespace Vistra {

class IShaderCache;
class IndexBuffer;
class VertexBuffer;

constexpr int32_t kTrailMaxSpots = 8;

// One cross-section point of one sample.
struct TrailVertex
{
  float Pos[3];  // world, metres
  int16_t U;     // the row's place in the ring, 1/2048 steps
  int16_t V;     // the point's place across the ribbon, 1/2048 steps
};
static_assert(sizeof(TrailVertex) == 16);

// What a trail reads of the object it follows.
class ITrailParent
{
public:
  virtual ~ITrailParent() = default;
  // The parent's spot (index in its current state) of the spot type named
  // pType; -1 when the type is unknown or the state has no such spot.
  virtual int32_t FindSpot(const char* pType) = 0;
  // Where spot nSpot is (world units) with the parent posed at nTime (ms).
  virtual Corvel::Vec3F GetSpotPos(int32_t nSpot, int32_t nTime) = 0;
  // The centre of the parent's world sphere (metres).
  virtual Corvel::Vec3F GetCentre() = 0;
};

// The class record fields a trail reads.
struct TrailClass
{
  std::string name;
  std::string texture;
  int32_t nSampleLength = 0; // samples
  int32_t nFadeStart = 0;    // world units of trail length
  int32_t nFadeEnd = 0;
};

// A trail game object's state as the scene hands it over each visit.
struct TrailInput
{
  bool bActive = false;                 // the object's trail flag
  bool bRestart = false;                // the object's restart flag
  ITrailParent* pParent = nullptr;      // null: not attached
  std::string attachSpot;               // name of the parent spot the trail hangs on
  const TrailClass* pClass = nullptr;
  Corvel::Vec3F position;               // the trail object's position, metres
};

namespace Trails {
// Start-up: the shared buffers, declaration and shader (pCache may be null
// in tests). Once; "vistra.MaxTrails" 0 disables trails.
void Init(vd3d::IDirect3DDevice9* pDevice, IShaderCache* pCache);
void Done();
// The index buffer of nWidth cross-section points (2..8); made when missing.
void CreateIndexBuffer(int32_t nWidth);
// The 12 (L - 1)(W - 1) indices of a ring of L rows and W points: rows
// 0..2L - 3 with the ring wrapped, so any L - 1 rows from any start are one range.
void FillIndices(uint16_t* pOut, int32_t nLength, int32_t nWidth);
int32_t GetCount();  // -1 before start-up, 0 when disabled or shut down
int32_t GetLength(); // rows of a ring
IndexBuffer* GetIndexBuffer(int32_t nWidth);
VertexBuffer& GetVertexBuffer();
vd3d::IDirect3DVertexDeclaration9* GetDeclaration();
Shader* GetShader();
// A free slot of the shared vertex buffer (taken), or -1; and giving it back.
int32_t TakeSlot();
void FreeSlot(int32_t nSlot);
// Shuts down and makes Init run again (tests).
void ResetForTests();
} // namespace Trails

class TrailRenderObj;

// The trail's one op: it draws the ring's rows in use as one index range.
class TrailRenderOp final : public IRenderOp
{
public:
  explicit TrailRenderOp(TrailRenderObj& owner);
  void SetupShader(Shader* pShader, int nInstanced, uint32_t uViewSlot) override;
  void GetGeometry(Geometry& out) override;
  void GetVertexBuffer(VertexBuffer*& pBuffer, uint32_t& uFirstVertex) override;
  vd3d::IDirect3DVertexDeclaration9* GetVertexDeclaration(int nPass, bool bInstanced) override;
  bool IsTranslucent(uint32_t) override { return true; }

private:
  TrailRenderObj& m_Owner;
};

class TrailRenderObj final : public IRenderObj
{
public:
  TrailRenderObj();
  ~TrailRenderObj() override;

  int32_t GetTypeTag() const { return 698; }
  const Bounds& GetLocalBounds() override { return m_Sphere; }
  const float* GetLocalBBox() override { return m_Box; }
  // Queues the ribbon when trails are drawn and two samples exist.
  bool Render(IRenderQueue* pQueue, uint32_t uFlags, float fOpacity, uint32_t uView) override;
  void Update(uint32_t) override {}

  // One visit of the trail object at nTime (ms) in engine frame nFrame.
  void Update(const TrailInput& in, int32_t nTime, int32_t nFrame);
  bool Activate(const TrailInput& in);

  TrailRenderOp& Op() { return m_Op; }
  int32_t GetSlot() const { return m_nSlot; }
  uint32_t GetWidth() const { return m_uWidth; }
  uint32_t GetSampleCount() const { return m_uSamples; }
  uint32_t GetHead() const { return m_uHead; }
  int32_t GetLastSampleTime() const { return m_nLastTime; }
  int32_t GetTexture() const { return m_nTexture; }
  float GetFade() const { return m_fFade; }
  float GetTotalLength() const { return m_fTotalLength; }
  const float* GetParams() const { return m_Params; }
  // The ring's vertices as last written (row r at W x r).
  const std::vector<TrailVertex>& GetRing() const { return m_Ring; }

private:
  void Reset();
  void CatchUp(ITrailParent& parent, int32_t nTime);
  void Sample(ITrailParent& parent, int32_t nTime);
  void WriteRow(ITrailParent& parent, uint32_t uRow, int32_t nTime);
  void UpdateFade();

  TrailRenderOp m_Op;
  int32_t m_nSlot = -1;
  uint32_t m_uWidth = 0;
  uint32_t m_uMaxSamples = 2;
  uint32_t m_uSamples = 0;
  uint32_t m_uHead = 0;
  int32_t m_nLastTime = 0;
  int32_t m_nLastFrame = 0;
  float m_Params[4] = {};
  int32_t m_nTexture = -1;
  int32_t m_Spots[kTrailMaxSpots] = {};
  float m_Sphere[4] = {};
  float m_Box[6] = {};
  Corvel::Vec3F m_PrevPoint;
  std::vector<float> m_Segments;
  std::vector<TrailVertex> m_Ring;
  float m_fTotalLength = 0.0f;
  float m_fFade = 1.0f;
  float m_fFadeStart = 0.0f;
  float m_fFadeRange = 0.0f;
  bool m_bHasPrev = false;
  int32_t m_nTail = -1;

  friend class TrailRenderOp;
};

} // namespace Vistra
