// Brightness slider positions and colour conversion between linear and sRGB
// space, as the option screens use them. Pure functions, any thread.
#pragma once

#include <cstdint>

namespace Pelgin {

// -1000 log2(b / 1000), truncated; brightness 1000 is 1.0.
int32_t CalcSliderPosFromBrightness(int32_t nBrightness);
// 1000 * 2^(-s / 1000), truncated.
int32_t CalcBrightnessFromSliderPos(int32_t nSlider);

// The gammas of the two directions, as the engine has always stored them.
constexpr float kGammaLin2SRGB = 0.45454544f;
constexpr float kGammaSRGB2Lin = 2.2000000477f;
// Each of red, green and blue becomes trunc(max (c / max)^e) in 8 bits, with
// e = gamma^power (gamma for a power up to 1); alpha stays.
uint32_t ConvertColor(uint32_t uColour, int32_t nMax, int32_t nPower, float fGamma);

} // namespace Pelgin
