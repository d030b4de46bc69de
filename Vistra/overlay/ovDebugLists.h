// The debug lists: shapes queued for one frame (the delayed renderer) and
// the vectors, splines and terrain rectangles that stay until cleared.
// Adding copies its input and may happen on any thread; drawing runs on the
// render thread. A shape queued on the render thread draws in the frame it
// was queued in; one queued elsewhere waits for the next swap.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <vector>

#include "Corvel/core/crBox.h"
#include "Corvel/core/crSpline.h"

namespace Vistra {

class IDebugRenderable
{
public:
  virtual ~IDebugRenderable() = default;
  virtual void Draw() = 0;
};

struct DebugShapeRecord
{
  uint32_t uKind = 0;       // 0 box .. 8 convex volume
  float params[10] = {};    // in the order of the drawing function's arguments
  float matrix[16] = {};    // kinds 2, 3 and 5
  std::vector<std::array<float, 4>> planes; // kind 8
  uint32_t uColor = 0;      // kind 8: only the alpha byte
  uint8_t uDepthWrite = 0, uDepthTest = 1;
};

class DelayedRenderer final : public IDebugRenderable
{
public:
  static DelayedRenderer& Instance();
  void Add(DebugShapeRecord record);
  // Frame start: forgets the list just drawn and makes the other current.
  void Swap();
  void Draw() override;
  // Empties the current list.
  void Clear();
  size_t CountCurrent();
  // The thread whose shapes draw in their own frame; 0 asks the render device.
  static void SetRenderThread(uint64_t uThreadId);

  // A run of one kind gathers at most this many vertices before it is drawn.
  static constexpr int32_t kBatchVertices = 2048;

private:
  std::mutex m_Lock; // the debug-drawing lock
  std::vector<DebugShapeRecord> m_Lists[2];
  uint32_t m_uCurrent = 0;
};

// Queueing (any thread).
void QueueDebugBox(const float mn[3], const float mx[3], uint32_t uColor);
void QueueDebugSphere(const float c[3], float r, uint32_t uColor, bool bDepthTest);
void QueueDebugOrientedBox(const float a[3], const float b[3], const float m[16], uint32_t uColor, bool bDepthTest);
void QueueDebugSpotCone(float fRange, float fAngle, const float m[16], uint32_t uColor, bool bDepthTest);
void QueueDebugCross(const float c[3], float h, uint32_t uColor, bool bDepthTest);
void QueueDebugAxes(const float m[16], float fSize, bool bDepthTest);
void QueueDebugArrow(const float p[3], const float v[3], uint32_t uColor, bool bDepthTest);
void QueueDebugPlane(const float p[3], float fSize, const float plane[4], uint32_t uColor, bool bDepthTest);
void QueueDebugConvexVolume(const float (*pPlanes)[4], int32_t nPlanes, uint8_t uAlpha, bool bDepthTest);
void ClearDebugShapes();

// The ground height the lists lay their points on (world units); by default
// the current realm's terrain, 0 without one. Tests put their own ground.
using DebugGroundFn = int32_t (*)(int32_t x, int32_t y);
void SetDebugGround(DebugGroundFn pfn);
int32_t DebugGroundAt(int32_t x, int32_t y);

struct DbgVector
{
  Corvel::Point start, vec;
  uint32_t uColor = 0;
};
struct DbgSpline
{
  Corvel::Spline spline;
  uint32_t uColor = 0;
};
struct DbgTerrainRect
{
  Corvel::Point min, max;
  uint32_t uColor = 0;
};

// A list of records under its own lock, drawn as a whole.
template <typename T>
class DbgRecordList : public IDebugRenderable
{
public:
  void Clear()
  {
    std::lock_guard<std::mutex> hold(m_Lock);
    m_Records.clear();
  }
  std::vector<T> Snapshot()
  {
    std::lock_guard<std::mutex> hold(m_Lock);
    return m_Records;
  }

protected:
  void Append(const T& record)
  {
    std::lock_guard<std::mutex> hold(m_Lock);
    m_Records.push_back(record);
  }
  std::mutex m_Lock;
  std::vector<T> m_Records;
};

class DbgVectorsRenderable final : public DbgRecordList<DbgVector>
{
public:
  static DbgVectorsRenderable& Instance();
  // A start z of InvalidZ lies on the ground; a vector z of InvalidZ is 0.
  void Add(Corvel::Point start, Corvel::Point vec, uint32_t uColor);
  void Draw() override;
};

class DbgSplineVectorsRenderable final : public DbgRecordList<DbgSpline>
{
public:
  static DbgSplineVectorsRenderable& Instance();
  // Control points without height take the ground's.
  void Add(const Corvel::Spline& spline, uint32_t uColor);
  void Draw() override;
};

class DbgTerrainRectRenderable final : public DbgRecordList<DbgTerrainRect>
{
public:
  static DbgTerrainRectRenderable& Instance();
  // Flat at the highest ground of the four corners; the box's z is ignored.
  void Add(const Corvel::Box& box, uint32_t uColor);
  void Draw() override;
};

void DebugAddVector(const Corvel::Point& p, const Corvel::Point& v, uint32_t uColor);
// Six vectors out of the point: -z, +z, -y, +y, -x, +x.
void DebugAddCross(const Corvel::Point& p, int32_t s, uint32_t uColor);
void DebugAddTerrainRect(const Corvel::Box& box, uint32_t uColor);
void DebugAddSpline(const Corvel::Spline& spline, uint32_t uColor);
void ClearDebugVectors();

// The frame's debug drawing after the code renderables: the queued shapes,
// then the vectors, splines and terrain rectangles.
// The world frame draws them right after the code renderables; the engine's
// frame start swaps the delayed shapes (DelayedRenderer::Swap).
void DrawDebugLists();

} // namespace Vistra
