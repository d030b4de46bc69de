// Shared by pixel tests: comparing a rendered RGBA image with a small golden
// PNG kept in the test's fixtures, and the skip-or-fail rule for machines
// without GL.
//
// Tolerance: every channel within `nTolerance`, except at most `fEdgeShare`
// of the pixels (at least one) within `nEdgeTolerance` (edges). A missing
// golden, or VERDANO_UPDATE_GOLDENS=1, writes the image as the golden and
// fails "new golden written: review it"; under REQUIRE_GL=1 a missing golden
// only fails. A mismatch writes actual, expected and diff PNGs into
// golden-out/ of the test's working folder.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "Vistra/device/vdImage.h"

namespace Verdano::Test {

inline bool EnvIsOne(const char* pName)
{
  const char* p = std::getenv(pName);
  return p && std::string(p) == "1";
}

// GL tests call this when no GL device can be made: a skip on a developer
// machine, a failure where REQUIRE_GL=1 (CI).
#define VERDANO_SKIP_WITHOUT_GL(why)                                                                         \
  do {                                                                                                      \
    if (::Verdano::Test::EnvIsOne("REQUIRE_GL"))                                                            \
      FAIL() << "REQUIRE_GL=1 but no GL device: " << (why);                                                 \
    GTEST_SKIP() << "no GL device: " << (why);                                                              \
  } while (0)

struct GoldenTolerance
{
  int nTolerance = 2;
  double fEdgeShare = 0.005;
  int nEdgeTolerance = 24;
};

inline std::string GoldenPath(const std::string& area, const std::string& name)
{
  return std::string(VERDANO_SOURCE_DIR) + "/tests/Vistra/" + area + "/fixtures/golden/" + name + ".png";
}

inline void WriteGoldenOutputs(const std::string& name, const Vistra::vd3d::ImageRGBA& actual,
                               const Vistra::vd3d::ImageRGBA& expected)
{
  using Vistra::vd3d::ImageRGBA;
  std::filesystem::create_directories("golden-out");
  ImageRGBA diff = actual;
  for (size_t i = 0; i < diff.pixels.size(); ++i)
    diff.pixels[i] = (i % 4 == 3) ? 255 : uint8_t(std::min(255, std::abs(actual.pixels[i] - expected.pixels[i]) * 8));
  std::string why;
  for (auto [pSuffix, pImage] : {std::pair{"actual", &actual}, {"expected", &expected}, {"diff", &diff}})
    Vistra::vd3d::SaveImage(*pImage, Vistra::vd3d::ImageFileFormat::Png, "golden-out/" + name + "." + pSuffix + ".png",
                            &why);
}

inline ::testing::AssertionResult MatchesGolden(const std::string& area, const std::string& name,
                                                const Vistra::vd3d::ImageRGBA& actual,
                                                const std::string& renderer, GoldenTolerance tol = {})
{
  using Vistra::vd3d::ImageRGBA;
  std::string path = GoldenPath(area, name), why;
  ImageRGBA expected;
  bool bHave = std::filesystem::exists(path) && Vistra::vd3d::LoadImage(path, expected, &why);
  if (!bHave && EnvIsOne("REQUIRE_GL") && !EnvIsOne("VERDANO_UPDATE_GOLDENS"))
    return ::testing::AssertionFailure() << "missing golden " << path;
  if (!bHave || EnvIsOne("VERDANO_UPDATE_GOLDENS")) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    Vistra::vd3d::WriteFileReplacing(path, Vistra::vd3d::EncodePng(actual, "Renderer", renderer), &why);
    return ::testing::AssertionFailure() << "new golden written: review it (" << path << ")";
  }
  if (expected.uWidth != actual.uWidth || expected.uHeight != actual.uHeight)
    return ::testing::AssertionFailure() << "size " << actual.uWidth << "x" << actual.uHeight << ", golden "
                                         << expected.uWidth << "x" << expected.uHeight;
  int nMax = 0;
  size_t nOver = 0, nBad = 0;
  for (size_t p = 0; p < actual.pixels.size(); p += 4) {
    int nDelta = 0;
    for (size_t c = 0; c < 4; ++c)
      nDelta = std::max(nDelta, std::abs(actual.pixels[p + c] - expected.pixels[p + c]));
    nMax = std::max(nMax, nDelta);
    nOver += nDelta > tol.nTolerance;
    nBad += nDelta > tol.nEdgeTolerance;
  }
  size_t nAllowed = std::max<size_t>(1, size_t(double(actual.pixels.size() / 4) * tol.fEdgeShare));
  if (nBad == 0 && nOver <= nAllowed)
    return ::testing::AssertionSuccess();
  WriteGoldenOutputs(name, actual, expected);
  return ::testing::AssertionFailure() << name << ": max delta " << nMax << ", " << nOver
                                       << " pixels over the tolerance (see golden-out/)";
}

} // namespace Verdano::Test
