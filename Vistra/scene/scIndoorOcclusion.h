// The indoor occlusion culler: occluders are walls of unlimited height, and
// per screen column of the levelled camera it keeps the depth of the
// nearest wall. Occluders are written as they arrive; every object is
// tested in Finish, once all walls of the pass are known. Build thread.
#pragma once

#include <cstdint>
#include <vector>

#include "Vistra/scene/scOutdoorOcclusion.h"

namespace Vistra {

// Nearest wall depth per column, metres.
struct OcclusionDepthColumns
{
  int32_t n = 1;
  std::vector<float> depth;
  Corvel::Vec3F eye;
  float fCos = 1.0f, fSin = 0.0f; // the levelled forward axis
  float fHalfWidth = 1.0f;        // maps near-plane x to columns
  float fNearHalfWidth = 1.0f;    // the screen's own half-width on the near plane
  float fNear = 0.1f, fFar = 1000.0f;
  int32_t nFirst = 0, nLast = 0;  // on-screen columns

  void Setup(const OcclusionSetup& s, int32_t nColumns);
  // Lateral x and depth z in the levelled camera.
  void ToView(const Corvel::Vec3F& p, float& x, float& z) const;
  int32_t Column(float x, float z) const;
  // True when some column moved nearer.
  bool Write(const Corvel::Vec3F& p0, const Corvel::Vec3F& p1, float fBias);
  bool Test(const Corvel::Vec3F& p0, const Corvel::Vec3F& p1) const;

private:
  template <class F>
  bool Walk(const Corvel::Vec3F& p0, const Corvel::Vec3F& p1, float fBias, bool& bClipped, F&& visit) const;
};

class IndoorOcclusionCuller final : public OcclusionCuller
{
public:
  IndoorOcclusionCuller(IOcclusionWorld& world, int32_t nColumns);

  void BeginFrame(const OcclusionSetup& setup, uint32_t uFrame, uint32_t uRenderFlags) override;
  void SetFullTest(bool bFull) override { m_bFullTest = bFull; }
  bool IsActive() const override { return true; }
  bool IsBoxVisible(const CullBox& box) override { return IsRectVisible(box, m_fNodeDistance); }
  void AddBoxCandidate(Pelgin::GameObject* pObject, uint16_t uFade, const Corvel::Vec3F&, const Corvel::Vec3F&,
                       const Corvel::Vec3F&, int32_t) override;
  void AddSphereCandidate(Pelgin::GameObject* pObject, uint16_t uFade, const Corvel::Vec3F&, float) override;
  void AddObject(const GatherObject& o) override;
  void AddOccluderSegment(const Corvel::Vec3F& p0, const Corvel::Vec3F& p1) override;
  void Finish() override;
  int32_t GetMode() const override { return 2; }
  int32_t GetResolution() const override { return m_Columns.n; }
  // The depth past which every on-screen column is walled (far when one is not).
  float GetMaxDepth() const override;
  // "Indoor OC: …" while "vistra.Occlusion" is 2, else nothing.
  int FormatStats(char* pOut, size_t uSize) const;

  bool IsSphereVisible(const Corvel::Vec3F& c, float r) const;
  bool IsFootprintVisible(const Corvel::Vec3F& pos, const Corvel::Vec3F& lo, const Corvel::Vec3F& hi,
                          int32_t nAngle) const;
  bool IsRectVisible(const CullBox& box, float fThreshold) const;
  const OcclusionDepthColumns& Columns() const { return m_Columns; }
  int32_t m_nOccluders = 0, m_nOccluded = 0;

private:
  bool IsObjectVisible(const OccludeeShape& s) const;

  IOcclusionWorld& m_World;
  OcclusionDepthColumns m_Columns;
  float m_fDepthBias = 0.5f, m_fNodeDistance = 0.15f;
  bool m_bFullTest = true;
  std::vector<GatherObject> m_Tested, m_Full;
  std::vector<OccludeeShape> m_TestedShapes, m_FullShapes;
  std::vector<Corvel::Vec3F> m_Edges;
};

} // namespace Vistra
