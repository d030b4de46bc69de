// Brightness sliders and colour conversion between linear and sRGB space.
#include "Pelgin/app/appColour.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(Brightness, SliderAndBrightnessAtTheirBoundaries)
{
  const struct
  {
    int32_t nBrightness, nSlider;
  } cases[] = {
      // 500 lands just below slider 1000, slider 1000 just below 500.
      {1000, 0}, {500, 999}, {2000, -1000}, {0, INT32_MAX},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Pelgin::CalcSliderPosFromBrightness(c.nBrightness), c.nSlider) << c.nBrightness;
  }
  EXPECT_EQ(Pelgin::CalcBrightnessFromSliderPos(0), 1000);
  EXPECT_EQ(Pelgin::CalcBrightnessFromSliderPos(1000), 499);
  EXPECT_EQ(Pelgin::CalcBrightnessFromSliderPos(-1000), 2000);
  // Negative brightness has no logarithm: no undefined conversion either.
  EXPECT_EQ(Pelgin::CalcSliderPosFromBrightness(-5), 0);
  EXPECT_EQ(Pelgin::CalcBrightnessFromSliderPos(-100000), INT32_MAX);
}

TEST(ColourConversion, ChannelsThroughTheGamma)
{
  int32_t nExpected = int32_t(255.0 * std::pow(128.0 / 255.0, 1.0 / 2.2));
  uint32_t uGrey = 0xff808080u;
  uint32_t uOut = Pelgin::ConvertColor(uGrey, 255, 1, Pelgin::kGammaLin2SRGB);
  EXPECT_EQ(uOut >> 24, 0xffu);
  EXPECT_EQ(int32_t((uOut >> 16) & 0xff), nExpected);
  EXPECT_EQ(int32_t((uOut >> 8) & 0xff), nExpected);
  EXPECT_EQ(int32_t(uOut & 0xff), nExpected);
  // The other way round lands close to where it started; alpha stays.
  uint32_t uBack = Pelgin::ConvertColor(uOut & 0x00ffffffu, 255, 1, Pelgin::kGammaSRGB2Lin);
  EXPECT_EQ(uBack >> 24, 0u);
  EXPECT_NEAR(double(uBack & 0xff), 128.0, 1.0);
  // Power 2 squares the gamma; black and white are fixed points.
  uint32_t uSquared = Pelgin::ConvertColor(0x00800000u, 255, 2, Pelgin::kGammaSRGB2Lin);
  EXPECT_EQ(int32_t(uSquared >> 16), int32_t(255.0f * std::pow(128.0f / 255.0f, 2.2000000477f * 2.2000000477f)));
  EXPECT_EQ(Pelgin::ConvertColor(0x12ff0000u, 255, 1, Pelgin::kGammaLin2SRGB), 0x12ff0000u);
  // A zero maximum gives black channels rather than undefined numbers.
  EXPECT_EQ(Pelgin::ConvertColor(0x80808080u, 0, 1, Pelgin::kGammaLin2SRGB), 0x80000000u);
}

} // namespace
