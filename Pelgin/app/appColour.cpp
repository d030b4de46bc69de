// Brightness sliders and colour conversion.
#include "Pelgin/app/appColour.h"

#include <cmath>

#include "Corvel/core/crMath.h"

namespace Pelgin {

namespace {

// The scale is the single-precision constant; the rest runs in extended
// precision, where 500 lands just below the 1000 boundary.
constexpr long double kThousandth = 0.001f;

} // namespace

int32_t CalcSliderPosFromBrightness(int32_t nBrightness)
{
  return Corvel::TruncToInt32(-1000.0L * std::log2(nBrightness * kThousandth));
}

int32_t CalcBrightnessFromSliderPos(int32_t nSlider)
{
  return Corvel::TruncToInt32(1000.0L * std::exp2(-nSlider * kThousandth));
}

uint32_t ConvertColor(uint32_t uColour, int32_t nMax, int32_t nPower, float fGamma)
{
  float fExponent = nPower <= 1 ? fGamma : std::pow(fGamma, float(nPower));
  uint32_t uOut = uColour & 0xff000000u;
  for (int nShift = 16; nShift >= 0; nShift -= 8) {
    float fChannel = float((uColour >> nShift) & 0xff);
    float fValue = float(nMax) * std::pow(fChannel / float(nMax), fExponent);
    uOut |= (uint32_t(Corvel::TruncToInt32(fValue)) & 0xff) << nShift;
  }
  return uOut;
}

} // namespace Pelgin
