// Shared by the effect tests: the demo's post-processing effect text.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

namespace Vistra::vd3d::Test {

inline std::string PostProcCommonText()
{
  std::ifstream in(std::string(VERDANO_SOURCE_DIR) +
                   "/demo/packs/Packs/Boot/Base.qpk.d/shaders/vistra/PostProcCommon.fx");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

} // namespace Vistra::vd3d::Test
