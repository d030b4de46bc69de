// Geometric questions of the height field: normals, where a ray or segment
// first meets the ground, and height statistics over a square.
#include <algorithm>
#include <cmath>

#include "Corvel/core/crVector.h"
#include "Pelgin/terrain/terTerrain.h"

namespace Pelgin {

namespace {

using Corvel::Point;
using Corvel::Vec3F;

// Float to integer with truncation; values past what any map uses are held
// at a bound instead of overflowing.
int32_t TruncClamped(float f)
{
  if (!(f > -1e9f))
    return -1000000000;
  return f < 1e9f ? int32_t(f) : 1000000000;
}

Vec3F Add(const Vec3F& a, const Vec3F& b) { return Corvel::Vec3Add(a, b); }
Vec3F Mid(const Vec3F& a, const Vec3F& b) { return Corvel::Vec3Scale(Add(a, b), 0.5f); }

// A height function: the height at (trunc x, trunc y) as a float.
template <class HeightFn> struct RayMarch
{
  HeightFn S;
  bool bSegment;  // the segment's length caps the steps and ends the hits

  float At(const Vec3F& p) const { return float(S(TruncClamped(p.x), TruncClamped(p.y))); }
  bool Under(const Vec3F& p) const { return At(p) > p.z; }

  // How many full steps the ray can take while it stays over the map and
  // inside the possible heights.
  static int32_t StepLimit(const Vec3F& o, const Vec3F& u, int32_t nMapWidth, int32_t nMapHeight)
  {
    int32_t n = 2048;
    auto lower = [&n](int32_t k) { n = std::min(n, k); };
    if (u.x < -0.01f)
      lower(-1 - TruncClamped(o.x / u.x));
    if (u.x > 0.01f)
      lower(TruncClamped((float(nMapWidth) - o.x) / u.x) - 1);
    if (u.y < -0.01f)
      lower(-1 - TruncClamped(o.y / u.y));
    if (u.y > 0.01f)
      lower(TruncClamped((float(nMapHeight) - o.y) / u.y) - 1);
    if (u.z < -0.01f)
      lower(1 - TruncClamped(o.z / u.z));
    if (u.z > 0.01f)
      lower(TruncClamped(65536.0f / u.z));
    return n;
  }

  static bool BeyondEnd(const Vec3F& hit, const Vec3F& o, const Vec3F& v)
  {
    const float hits[] = {hit.x, hit.y, hit.z}, origins[] = {o.x, o.y, o.z}, spans[] = {v.x, v.y, v.z};
    for (int k = 0; k < 3; ++k) {
      float fEnd = origins[k] + spans[k];
      if (spans[k] > 0.0f ? hits[k] > fEnd + 0.00001f : hits[k] < fEnd - 0.00001f)
        return true;
    }
    return false;
  }

  // Emerges from under the ground, then steps until the next step is under
  // it: a and c bracket the crossing. False when the steps run out first.
  bool Bracket(const Vec3F& o, const Vec3F& u, int32_t n, Vec3F& a, Vec3F& c, int32_t& i) const
  {
    a = o;
    for (i = 0; i < n && Under(a); ++i)
      a = Add(a, u);
    if (i >= n)
      return false;
    for (;;) {
      c = Add(a, u);
      ++i;
      if (!(c.z > At(c) && i < n))
        break;
      a = c;
    }
    return !(i >= n && c.z > At(c));
  }

  bool Run(Vec3F& hit, const Vec3F& o, const Vec3F& v, int32_t nMapWidth, int32_t nMapHeight) const
  {
    float fLength = Corvel::Vec3Length(v);
    if (!(fLength >= 0.1f) || !std::isfinite(fLength))
      return false;
    Vec3F d = Corvel::Vec3Scale(v, 1.0f / fLength);
    float fFlat = std::sqrt(d.x * d.x + d.y * d.y);
    float s = fFlat > 0.1f ? 300.0f / fFlat : 2000.0f;
    if (bSegment)
      s = std::min(s, fLength);
    Vec3F u = Corvel::Vec3Scale(d, s), a, c, e = Add(o, v);
    int32_t n = StepLimit(o, u, nMapWidth, nMapHeight), i = 0;
    if (bSegment)
      n = std::min(n, TruncClamped(fLength / s) + 1);
    if (!Bracket(o, u, n, a, c, i))
      return false;
    // A last step past the segment's end is bracketed by the segment itself.
    float t = s * fFlat;
    if (float(i) * s > fLength && Under(e)) {
      a = o;
      c = e;
      t = fLength;
    }
    for (; t > 0.05f; t *= 0.5f) {
      Vec3F m = Mid(a, c);
      (Under(m) ? c : a) = m;
    }
    hit = Mid(a, c);
    hit.z = At(hit);
    return !(bSegment && BeyondEnd(hit, o, v));
  }
};

template <class HeightFn> RayMarch<HeightFn> MakeMarch(HeightFn fn, bool bSegment) { return {fn, bSegment}; }

template <class HeightFn> Vec3F NormalOf(HeightFn h, const Point& p)
{
  int32_t dx = int32_t(h(p.x - 50, p.y)) - int32_t(h(p.x + 50, p.y));
  int32_t dy = int32_t(h(p.x, p.y - 50)) - int32_t(h(p.x, p.y + 50));
  return Corvel::Vec3Normalize(Vec3F{float(dx) * 0.01f, float(dy) * 0.01f, 1.0f});
}

// Between a above the ground (fa > 0) and b on or under it (fb <= 0), on
// the height above ground; heights are whole units, so a unit of closeness
// (or of bracket) ends it. The step cap only guards against a stalled bracket.
template <class AboveFn> Vec3F RegulaFalsi(AboveFn above, Vec3F a, float fa, Vec3F b, float fb)
{
  Vec3F m = b;
  for (int32_t i = 0; i < 64; ++i) {
    m = Add(a, Corvel::Vec3Scale(Corvel::Vec3Sub(b, a), fa / (fa - fb)));
    float fm = above(m);
    if (std::fabs(fm) <= 1.0f || Corvel::Vec3Length(Corvel::Vec3Sub(b, a)) < 1.0f)
      break;
    if (fm > 0.0f) {
      a = m;
      fa = fm;
    } else {
      b = m;
      fb = fm;
    }
  }
  return m;
}

} // namespace

Vec3F Terrain::GetNormal(const Point& p) const
{
  return NormalOf([this](int32_t x, int32_t y) { return GetHeight(Point(x, y)); }, p);
}

Vec3F Terrain::GetSurfaceNormal(const Point& p) const
{
  return NormalOf([this](int32_t x, int32_t y) { return GetMaxHeightAt(Point(x, y)); }, p);
}

bool Terrain::IntersectRay(Vec3F& hit, const Vec3F& o, const Vec3F& v, int32_t nMapWidth, int32_t nMapHeight) const
{
  auto surface = [this](int32_t x, int32_t y) { return GetMaxHeightAt(Point(x, y)); };
  return MakeMarch(surface, true).Run(hit, o, v, nMapWidth, nMapHeight);
}

bool Terrain::IntersectRayTerrain(Vec3F& hit, const Vec3F& o, const Vec3F& v, int32_t nMapWidth,
                                  int32_t nMapHeight) const
{
  auto ground = [this](int32_t x, int32_t y) { return GetHeight(Point(x, y)); };
  return MakeMarch(ground, true).Run(hit, o, v, nMapWidth, nMapHeight);
}

bool Terrain::IntersectRayWalkable(Vec3F& hit, const Vec3F& o, const Vec3F& v, int32_t nMapWidth, int32_t nMapHeight,
                                   bool bWalkable) const
{
  auto walkable = [this, bWalkable](int32_t x, int32_t y) { return GetWalkableHeight(*this, x, y, bWalkable); };
  return MakeMarch(walkable, false).Run(hit, o, v, nMapWidth, nMapHeight);
}

bool Terrain::IntersectSegment(const Vec3F& from, const Vec3F& to, Vec3F& hit) const
{
  auto above = [this](const Vec3F& p) {
    return p.z - float(GetHeight(Point(TruncClamped(p.x), TruncClamped(p.y))));
  };
  Vec3F a = from;
  float fa = above(a);
  if (fa == 0.0f) {
    a.z += 2.0f;
    fa = 2.0f;
  }
  if (!(fa > 0.0f))
    return false;
  // The march finds the first place the segment goes in, a hill between two
  // ends in the open included; an end on the ground it may step past.
  if (IntersectRayTerrain(hit, a, Corvel::Vec3Sub(to, a), m_nMapWidth, m_nMapHeight))
    return true;
  Vec3F b = to;
  float fb = above(b);
  if (!(fb <= 0.0f))
    return false;
  hit = RegulaFalsi(above, a, fa, b, fb);
  hit.z = float(GetHeight(Point(TruncClamped(hit.x), TruncClamped(hit.y))));
  return true;
}

void Terrain::GetAreaHeightStats(const Point& c, int32_t nHalfSize, bool bWater, int32_t* pMin, int32_t* pMax,
                                 int32_t* pAverage) const
{
  int32_t nMin = 100000000, nMax = 0, nCount = 0;
  int64_t nSum = 0;
  int64_t r = nHalfSize;
  for (int64_t x = c.x - r; x < c.x + r; x += 150) {
    for (int64_t y = c.y - r; y < c.y + r; y += 150) {
      Point q{int32_t(x), int32_t(y)};
      int32_t h = GetHeight(q), w = bWater ? GetWaterHeight(q) : 0;
      nMin = std::min(nMin, h);
      nMax = std::max(nMax, std::max(h, w));
      nSum += std::max(h, w);
      ++nCount;
    }
  }
  if (pMin)
    *pMin = nMin;
  if (pMax)
    *pMax = nMax;
  // An empty square has no average; 0 stands for it.
  if (pAverage)
    *pAverage = nCount ? int32_t(float(nSum) / float(nCount)) : 0;
}

int32_t Terrain::GetAreaHeight(const Point& c, int32_t nHalfSize) const
{
  int32_t nAverage;
  GetAreaHeightStats(c, nHalfSize, false, nullptr, nullptr, &nAverage);
  return nAverage;
}

void Terrain::GetAreaHeightRange(const Point& c, int32_t nHalfSize, int32_t& nMin, int32_t& nMax) const
{
  GetAreaHeightStats(c, nHalfSize, false, &nMin, &nMax, nullptr);
}

int32_t Terrain::GetAreaHeightMin(const Point& c, int32_t nHalfSize) const
{
  int32_t nMin;
  GetAreaHeightStats(c, nHalfSize, false, &nMin, nullptr, nullptr);
  return nMin;
}

int32_t Terrain::GetAreaHeightMax(const Point& c, int32_t nHalfSize, bool bWater) const
{
  int32_t nMax;
  GetAreaHeightStats(c, nHalfSize, bWater, nullptr, &nMax, nullptr);
  return nMax;
}

} // namespace Pelgin
