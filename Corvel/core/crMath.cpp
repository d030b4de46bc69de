// Integer roots and table trigonometry.
#include "Corvel/core/crMath.h"

#include <cstdlib>
#if defined(__SSE__)
#include <xmmintrin.h>
#else
#include <cmath>
#endif

namespace Corvel {

namespace {

// Entry d: round(4096 sin d) and floor(sqrt(4096^2 - sine^2)).
const int16_t kSinCos[91][2] = {
  {0, 4096}, {71, 4095}, {143, 4093}, {214, 4090}, {286, 4086}, {357, 4080},
  {428, 4073}, {499, 4065}, {570, 4056}, {641, 4045}, {711, 4033}, {782, 4020},
  {852, 4006}, {921, 3991}, {991, 3974}, {1060, 3956}, {1129, 3937}, {1198, 3916},
  {1266, 3895}, {1334, 3872}, {1401, 3848}, {1468, 3823}, {1534, 3797}, {1600, 3770},
  {1666, 3741}, {1731, 3712}, {1796, 3681}, {1860, 3649}, {1923, 3616}, {1986, 3582},
  {2048, 3547}, {2110, 3510}, {2171, 3473}, {2231, 3435}, {2290, 3396}, {2349, 3355},
  {2408, 3313}, {2465, 3271}, {2522, 3227}, {2578, 3182}, {2633, 3137}, {2687, 3091},
  {2741, 3043}, {2793, 2996}, {2845, 2946}, {2896, 2896}, {2946, 2845}, {2996, 2793},
  {3044, 2740}, {3091, 2687}, {3138, 2632}, {3183, 2577}, {3228, 2521}, {3271, 2465},
  {3314, 2407}, {3355, 2349}, {3396, 2290}, {3435, 2231}, {3474, 2169}, {3511, 2109},
  {3547, 2048}, {3582, 1986}, {3617, 1922}, {3650, 1858}, {3681, 1796}, {3712, 1731},
  {3742, 1665}, {3770, 1601}, {3798, 1533}, {3824, 1467}, {3849, 1400}, {3873, 1333},
  {3896, 1264}, {3917, 1197}, {3937, 1130}, {3956, 1061}, {3974, 992}, {3991, 921},
  {4006, 853}, {4021, 780}, {4034, 709}, {4046, 638}, {4056, 571}, {4065, 502},
  {4074, 423}, {4080, 361}, {4086, 286}, {4090, 221}, {4094, 127}, {4095, 90},
  {4096, 0},
};

// Entry d: sin d and cos d to six decimals (cos 63 has always been 0.453991).
const float kSinCosF[91][2] = {
  {0.000000f, 1.000000f}, {0.017452f, 0.999848f}, {0.034899f, 0.999391f},
  {0.052336f, 0.998630f}, {0.069756f, 0.997564f}, {0.087156f, 0.996195f},
  {0.104528f, 0.994522f}, {0.121869f, 0.992546f}, {0.139173f, 0.990268f},
  {0.156434f, 0.987688f}, {0.173648f, 0.984808f}, {0.190809f, 0.981627f},
  {0.207912f, 0.978148f}, {0.224951f, 0.974370f}, {0.241922f, 0.970296f},
  {0.258819f, 0.965926f}, {0.275637f, 0.961262f}, {0.292372f, 0.956305f},
  {0.309017f, 0.951057f}, {0.325568f, 0.945519f}, {0.342020f, 0.939693f},
  {0.358368f, 0.933580f}, {0.374607f, 0.927184f}, {0.390731f, 0.920505f},
  {0.406737f, 0.913545f}, {0.422618f, 0.906308f}, {0.438371f, 0.898794f},
  {0.453990f, 0.891007f}, {0.469472f, 0.882948f}, {0.484810f, 0.874620f},
  {0.500000f, 0.866025f}, {0.515038f, 0.857167f}, {0.529919f, 0.848048f},
  {0.544639f, 0.838671f}, {0.559193f, 0.829038f}, {0.573576f, 0.819152f},
  {0.587785f, 0.809017f}, {0.601815f, 0.798636f}, {0.615661f, 0.788011f},
  {0.629320f, 0.777146f}, {0.642788f, 0.766044f}, {0.656059f, 0.754710f},
  {0.669131f, 0.743145f}, {0.681998f, 0.731354f}, {0.694658f, 0.719340f},
  {0.707107f, 0.707107f}, {0.719340f, 0.694658f}, {0.731354f, 0.681998f},
  {0.743145f, 0.669131f}, {0.754710f, 0.656059f}, {0.766044f, 0.642788f},
  {0.777146f, 0.629320f}, {0.788011f, 0.615661f}, {0.798636f, 0.601815f},
  {0.809017f, 0.587785f}, {0.819152f, 0.573576f}, {0.829038f, 0.559193f},
  {0.838671f, 0.544639f}, {0.848048f, 0.529919f}, {0.857167f, 0.515038f},
  {0.866025f, 0.500000f}, {0.874620f, 0.484810f}, {0.882948f, 0.469472f},
  {0.891007f, 0.453991f}, {0.898794f, 0.438371f}, {0.906308f, 0.422618f},
  {0.913545f, 0.406737f}, {0.920505f, 0.390731f}, {0.927184f, 0.374607f},
  {0.933580f, 0.358368f}, {0.939693f, 0.342020f}, {0.945519f, 0.325568f},
  {0.951057f, 0.309017f}, {0.956305f, 0.292372f}, {0.961262f, 0.275637f},
  {0.965926f, 0.258819f}, {0.970296f, 0.241922f}, {0.974370f, 0.224951f},
  {0.978148f, 0.207912f}, {0.981627f, 0.190809f}, {0.984808f, 0.173648f},
  {0.987688f, 0.156434f}, {0.990268f, 0.139173f}, {0.992546f, 0.121869f},
  {0.994522f, 0.104528f}, {0.996195f, 0.087156f}, {0.997564f, 0.069756f},
  {0.998630f, 0.052336f}, {0.999391f, 0.034899f}, {0.999848f, 0.017452f},
  {1.000000f, 0.000000f},
};

// T[i] = round(atan(i / 128)) in arc-minutes.
const uint16_t kATan[129] = {
  0, 27, 54, 81, 107, 134, 161, 188, 215, 241, 268, 295,
  321, 348, 375, 401, 428, 454, 480, 507, 533, 559, 585, 611,
  637, 663, 689, 715, 740, 766, 791, 817, 842, 867, 893, 918,
  943, 967, 992, 1017, 1041, 1066, 1090, 1114, 1138, 1162, 1186, 1210,
  1233, 1257, 1280, 1303, 1327, 1350, 1372, 1395, 1418, 1440, 1463, 1485,
  1507, 1529, 1551, 1572, 1594, 1615, 1637, 1658, 1679, 1700, 1720, 1741,
  1761, 1782, 1802, 1822, 1842, 1862, 1881, 1901, 1920, 1940, 1959, 1978,
  1996, 2015, 2034, 2052, 2071, 2089, 2107, 2125, 2142, 2160, 2178, 2195,
  2212, 2229, 2246, 2263, 2280, 2297, 2313, 2329, 2346, 2362, 2378, 2394,
  2409, 2425, 2440, 2456, 2471, 2486, 2501, 2516, 2531, 2546, 2560, 2575,
  2589, 2603, 2618, 2632, 2645, 2659, 2673, 2687, 2700,
};

// The whole-degree reduction every table function starts with.
struct Reduced
{
  // Row 0..90 of the sine tables; angles past 90 degrees are mirrored onto it.
  int32_t nEntry;
  int32_t nSign;
  // Relative to nSign: the cosine's sign is the product of both, so in the fourth quadrant the two
  // negatives cancel.
  bool bCosNeg;
};

// Splits an angle into a table row and two signs: whole degrees first, then the half turn, then
// the mirror about 90. For example, -90 arc-minutes is -1 degree, which becomes 359, then 179 with
// nSign -1, then row 1 with bCosNeg set: sine -71, cosine 4095.
Reduced Reduce(int32_t nAngle)
{
  int32_t r = (nAngle / 60) % 360;
  // The remainder keeps the sign of the angle, so negative angles are moved up one turn to index
  // the table.
  if (r < 0)
    r += 360;
  Reduced red{r, 1, false};
  if (r >= 180) {
    red.nSign = -1;
    r -= 180;
  }
  red.nEntry = r;
  if (r > 90) {
    red.nEntry = 180 - r;
    red.bCosNeg = true;
  }
  return red;
}

// Arctangent of ratio/4096 for ratio in 0..4096, interpolated between entries.
int32_t ATanTable(uint32_t nRatio)
{
  // Entries lie 32 ratio steps apart. Ratio 2056 is 8 steps past entry 64, giving 1594 + ((21 * 8
  // + 15) >> 5) = 1599. Ratio 4096 lands on entry 128, which has no successor to interpolate
  // towards.
  uint32_t i = nRatio >> 5, f = nRatio & 31;
  int32_t t = kATan[i];
  if (i < 128)
    t += ((int32_t(kATan[i + 1]) - int32_t(kATan[i])) * int32_t(f) + 15) >> 5;
  return t;
}


} // namespace

// The low bits may differ between processors and between the two branches, so keep this out of
// results that must agree on every machine.
float RSqrtApprox(float x)
{
#if defined(__SSE__)
  return _mm_cvtss_f32(_mm_rsqrt_ss(_mm_set_ss(x)));
#else
  return 1.0f / std::sqrt(x);
#endif
}

// Zero is handled apart because its reciprocal root is infinite, and zero times infinity is NaN.
float FastSqrt(float x) { return x == 0.0f ? 0.0f : x * RSqrtApprox(x); }

int32_t Sin(int32_t nAngle)
{
  Reduced r = Reduce(nAngle);
  return r.nSign * kSinCos[r.nEntry][0];
}

// Reads the sine column, so it can differ from SinCos even at whole degrees: for 2520 this takes
// the sine of 48 degrees, 3044, where SinCos takes the cosine of 42 degrees, 3043.
int32_t Cos(int32_t nAngle) { return Sin(WrapAdd(nAngle, AngleRight)); }

void SinCos(int32_t nAngle, int32_t& nSin, int32_t& nCos)
{
  Reduced r = Reduce(nAngle);
  nSin = r.nSign * kSinCos[r.nEntry][0];
  nCos = r.nSign * (r.bCosNeg ? -kSinCos[r.nEntry][1] : kSinCos[r.nEntry][1]);
}

void SinCos64(int32_t nAngle, int64_t& nSin, int64_t& nCos)
{
  int32_t s, c;
  SinCos(nAngle, s, c);
  nSin = s;
  nCos = c;
}

float SinF(int32_t nAngle)
{
  Reduced r = Reduce(nAngle);
  return float(r.nSign) * kSinCosF[r.nEntry][0];
}

float CosF(int32_t nAngle) { return SinF(WrapAdd(nAngle, AngleRight)); }

void SinCosF(int32_t nAngle, float& fSin, float& fCos)
{
  Reduced r = Reduce(nAngle);
  fSin = float(r.nSign) * kSinCosF[r.nEntry][0];
  fCos = float(r.nSign) * (r.bCosNeg ? -kSinCosF[r.nEntry][1] : kSinCosF[r.nEntry][1]);
}

void SinCosF(float fAngle, float& fSin, float& fCos)
{
  // Out-of-range floats saturate instead of being undefined.
  int32_t n = fAngle >= 2147483520.0f ? INT32_MAX : fAngle <= -2147483648.0f ? INT32_MIN : int32_t(fAngle);
  SinCosF(n, fSin, fCos);
}

int32_t ATan2(int32_t y, int32_t x)
{
  if (x == 0 && y == 0)
    return 0;
  // Negating as unsigned gives INT32_MIN its magnitude of 2^31 without signed overflow.
  uint32_t ax = x < 0 ? 0u - uint32_t(x) : uint32_t(x);
  uint32_t ay = y < 0 ? 0u - uint32_t(y) : uint32_t(y);
  // Smaller over larger keeps the true ratio within 0..1, the range of the table. big is not zero,
  // because the zero vector has already returned.
  uint32_t big = ay > ax ? ay : ax, small = ay > ax ? ax : ay;
  uint32_t nRatio = (small * 4096u + big / 2) / big;
  if (nRatio > 4096)  // only when the product wrapped for huge magnitudes
    nRatio = 4096;
  int32_t t = ATanTable(nRatio);
  // The folding is undone in order: the swapped axes, then negative x, then negative y. For y = 1,
  // x = -1 the table gives 2700 and the mirror 8100; y = -1 makes it -8100. Mirroring before the
  // swap would give a wrong quadrant.
  if (ay > ax)
    t = AngleRight - t;
  if (x < 0)
    t = AngleHalfTurn - t;
  return y < 0 ? -t : t;
}

int32_t ATan(int32_t nSlope)
{
  uint32_t a = nSlope < 0 ? 0u - uint32_t(nSlope) : uint32_t(nSlope);
  int32_t t;
  // Slopes above 1.0 use atan(s) = 90 degrees - atan(1/s). 1 << 24 is 4096 squared, so the
  // quotient is the rounded reciprocal in 1/4096: slope 8192 gives 2048, then 5400 - 1594 = 3806.
  if (a <= 4096)
    t = ATanTable(a);
  else
    t = AngleRight - ATanTable((a / 2 + (1u << 24)) / a);
  return nSlope < 0 ? -t : t;
}

// Searches the sine column backwards, so results are whole degrees. Magnitudes of 4096 and more
// give a right angle.
int32_t ASin(int32_t v)
{
  uint32_t a = v < 0 ? 0u - uint32_t(v) : uint32_t(v);
  int32_t nDeg = 90;
  if (a < 4096) {
    // The first degree whose sine is not below a, then the nearer neighbour.
    int32_t lo = 0, hi = 90;
    // Row 90 holds 4096, which is above a here, so the search ends on a row that is not below a.
    while (lo < hi) {
      int32_t mid = (lo + hi) / 2;
      if (uint32_t(kSinCos[mid][0]) < a)
        lo = mid + 1;
      else
        hi = mid;
    }
    nDeg = lo;
    // The lower row wins only when strictly nearer: 100 is 29 above row 1 and 43 below row 2,
    // giving 60, while 107 lies halfway and gives 120.
    if (uint32_t(kSinCos[lo][0]) != a && lo > 0) {
      uint32_t nBelow = a - uint32_t(kSinCos[lo - 1][0]);
      uint32_t nAbove = uint32_t(kSinCos[lo][0]) - a;
      if (nBelow < nAbove)
        nDeg = lo - 1;
    }
  }
  return v > 0 ? nDeg * 60 : -nDeg * 60;
}

// Inherits the whole degrees and the clamping of ASin, so the result stays within 0..10800.
int32_t ACos(int32_t v) { return AngleRight - ASin(v); }

int32_t NormalizeAngle180(int32_t a)
{
  // Whole turns go first, so that one correction below is enough: 33000 becomes 11400, then
  // -10200. A half turn comes out positive, -10800 as 10800.
  if (a >= AngleFullTurn || a <= -AngleFullTurn)
    a -= a / AngleFullTurn * AngleFullTurn;
  if (a > AngleHalfTurn)
    a -= AngleFullTurn;
  else if (a <= -AngleHalfTurn)
    a += AngleFullTurn;
  return a;
}

int32_t AngleDiff2D(const Point& p, const Point& q)
{
  // Both directions are cut to whole degrees before they are subtracted, so the result carries the
  // truncation of each.
  int32_t d1 = ATan2(p.y, p.x) / 60, d2 = ATan2(q.y, q.x) / 60;
  int32_t nDiff = d2 - d1;
  // The same change of direction made the other way round: from 170 to -170 nDiff is -340 and nAlt
  // is 20, and the shorter 20 is returned.
  int32_t nAlt = d1 > d2 ? nDiff + 360 : nDiff - 360;
  if (std::abs(nDiff) != std::abs(nAlt))
    return std::abs(nDiff) < std::abs(nAlt) ? nDiff : nAlt;
  // Equal magnitudes mean a half turn either way; the positive one is chosen, so opposite
  // directions give 180 and not -180.
  return nDiff > nAlt ? nDiff : nAlt;
}

int32_t CalcAngleBetween(bool bFlat, const Point& p, const Point& q)
{
  int32_t L = WrapMul(p.Len(), q.Len());
  if (L == 0)
    return 0;
  int32_t nDot = WrapAdd(WrapMul(p.x, q.x), WrapMul(p.y, q.y));
  if (!bFlat && !(p.z == InvalidZ && q.z == InvalidZ))
    nDot = WrapAdd(nDot, WrapMul(p.z, q.z));
  // Widened first, because the dot product times 4096 can exceed 32 bits.
  int64_t n = int64_t(nDot) * 4096;
  // Rounds the cosine to nearest, halves away from zero: the division truncates, and doubling the
  // remainder adds one from a half upwards. With n = 7 and L = 4 this is 1 + 6 / 4 = 2.
  int64_t c = n / L + (2 * (n % L)) / L;
  // A cosine that rounding carries slightly past 4096 is clamped by ASin. A cosine of 2048 gives
  // 5400 - 1800 = 3600.
  return AngleRight - ASin(int32_t(c));
}

} // namespace Corvel
