// Surface descriptions: type names, point lists and the per-type hashes that
// let other code tell whether two states have the same surfaces.
#include <algorithm>
#include <array>
#include <cstring>

#include "Corvel/core/crText.h"
#include "Pelgin/entity/entDesc.h"
#include "Pelgin/entity/entEntity.h"
#include "Pelgin/entity/entTextScan.h"

namespace Pelgin {

namespace {

// Nine i32 per triangle, x0 y0 z0 x1 y1 z1 x2 y2 z2: the bytes that are hashed.
using Triangle = std::array<int32_t, 9>;

bool PointLess(const Corvel::Point& a, const Corvel::Point& b) { return a.x != b.x ? a.x < b.x : a.y < b.y; }

Triangle MakeSortedTriangle(const std::vector<Corvel::Point>& points)
{
  Corvel::Point p[3] = {points[0], points[1], points[2]};
  std::stable_sort(p, p + 3, PointLess);
  return {p[0].x, p[0].y, p[0].z, p[1].x, p[1].y, p[1].z, p[2].x, p[2].y, p[2].z};
}

// One "x,y" or "x,y,z" segment; false when it has no comma at all.
bool ParsePoint(const std::string& segment, Corvel::Point& out)
{
  size_t uComma = segment.find(',');
  if (uComma == std::string::npos)
    return false;
  int32_t xy[2] = {0, 0};
  ScanIntList(segment.c_str(), xy, 2);
  out = Corvel::Point(xy[0], xy[1], Corvel::InvalidZ);
  size_t uSecond = segment.find(',', uComma + 1);
  if (uSecond != std::string::npos)
    ScanIntList(segment.c_str() + uSecond + 1, &out.z, 1);
  return true;
}

} // namespace

bool FindSurfaceType(const char* pName, int32_t* pOut)
{
  for (int32_t i = 0; i < stCount; ++i) {
    if (Corvel::CompareNoCase(pName, g_SurfaceTypeNames[i]) == 0) {
      *pOut = i;
      return true;
    }
  }
  return false;
}

void ParseSurfacePoints(const char* pText, std::vector<Corvel::Point>& out)
{
  out.clear();
  const char* p = pText;
  while (true) {
    const char* pEnd = std::strchr(p, ';');
    std::string segment = pEnd ? std::string(p, size_t(pEnd - p)) : std::string(p);
    Corvel::Point point;
    if (ParsePoint(segment, point))
      out.push_back(point);
    if (!pEnd)
      break;
    p = pEnd + 1;
  }
}

void ComputeSurfaceHashes(const std::vector<SurfDesc>& surfaces, uint32_t hashes[16])
{
  std::vector<Triangle> lists[stCount];
  for (const SurfDesc& surf : surfaces)
    if (surf.nType >= 0 && surf.nType < stCount && surf.points.size() >= 3)
      lists[surf.nType].push_back(MakeSortedTriangle(surf.points));
  for (int32_t i = 0; i < stCount; ++i) {
    std::vector<Triangle>& list = lists[i];
    std::stable_sort(list.begin(), list.end(), [](const Triangle& a, const Triangle& b) {
      return a[0] != b[0] ? a[0] > b[0] : a[1] > b[1];
    });
    hashes[i] = list.empty() ? 0 : Corvel::SuperFastHash(list.data(), uint32_t(list.size() * sizeof(Triangle)));
  }
}

} // namespace Pelgin
