// Whole-text goldens for protocols (a reset's order of calls, one frame):
// the text is compared line by line with a file kept in the test's fixtures.
// A missing golden, or VERDANO_UPDATE_GOLDENS=1, writes the text as the
// golden and fails "new golden written: review it"; a mismatch prints the
// first 20 differing lines.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace Verdano::Test {

inline std::vector<std::string> TextLines(const std::string& text)
{
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

// `relative` is the golden's path below the source tree, e.g.
// "tests/Vistra/render/fixtures/golden/reset-protocol.txt".
inline ::testing::AssertionResult MatchesTextGolden(const std::string& relative, const std::string& actual)
{
  std::string path = std::string(VERDANO_SOURCE_DIR) + "/" + relative;
  const char* pUpdate = std::getenv("VERDANO_UPDATE_GOLDENS");
  if (!std::filesystem::exists(path) || (pUpdate && std::string(pUpdate) == "1")) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << actual;
    return ::testing::AssertionFailure() << "new golden written: review it (" << path << ")";
  }
  std::ifstream in(path, std::ios::binary);
  std::stringstream expected;
  expected << in.rdbuf();
  std::vector<std::string> want = TextLines(expected.str()), got = TextLines(actual);
  std::ostringstream report;
  size_t nDiffering = 0;
  for (size_t i = 0; i < std::max(want.size(), got.size()); ++i) {
    const std::string* pWant = i < want.size() ? &want[i] : nullptr;
    const std::string* pGot = i < got.size() ? &got[i] : nullptr;
    if (pWant && pGot && *pWant == *pGot)
      continue;
    if (++nDiffering <= 20)
      report << "line " << i + 1 << ": expected \"" << (pWant ? *pWant : "(end)") << "\"\n          got \""
             << (pGot ? *pGot : "(end)") << "\"\n";
  }
  if (nDiffering == 0)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << nDiffering << " lines differ from " << path << "\n" << report.str();
}

} // namespace Verdano::Test
