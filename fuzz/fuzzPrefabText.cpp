// libFuzzer target: the editor's terrain prefab loaded from its three
// base-64 texts (heights, visible heights, types) at sizes up to 64 cells a
// side (a map's bound keeps real ones there too), then encoded and loaded
// again unchanged, moved, turned, scaled and asked for its outline.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Corvel/core/crBox.h"
#include "Pelgin/editor/edPrefab.h"
#include "fuzzCommon.h"

namespace {

// Two 3 x 2 prefabs: whole texts, and heights cut short.
void WriteSeeds(const char* pDir)
{
  const std::string whole = std::string("\x02\x01\x02\x01\x10\x64") + "AQACAAMABAAFAAYA\nAAABAAIAAwAEAAUA\nAAECAQIA";
  const std::string cut = std::string("\x02\x01\x02\x01\x80\x20") + "AQACAA==\n\nAQ==";
  FuzzCommon::WriteSeedBytes(pDir, "whole", std::vector<uint8_t>(whole.begin(), whole.end()));
  FuzzCommon::WriteSeedBytes(pDir, "cut", std::vector<uint8_t>(cut.begin(), cut.end()));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
  FuzzCommon::WriteSeedsIfAsked(&WriteSeeds);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
  if (uSize < 6)
    return 0;
  const Corvel::Point size(pData[0] % 64 + 1, pData[1] % 64 + 1), typeSize(pData[2] % 64 + 1, pData[3] % 64 + 1);
  std::string texts[3];
  size_t uPart = 0;
  for (size_t i = 6; i < uSize; ++i) {
    if (pData[i] == '\n' && uPart < 2)
      ++uPart;
    else
      texts[uPart].push_back(char(pData[i]));
  }
  EDIT::EditorPrefab prefab;
  if (!prefab.LoadFromText(texts[0].c_str(), size, texts[1].c_str(), texts[2].c_str(), typeSize))
    abort(); // the sizes are within any map
  if (prefab.GetWorkingHeights().size() != size_t(size.x) * size_t(size.y))
    abort();
  EDIT::PrefabTexts a, b;
  if (!prefab.EncodeToText(a))
    abort();
  EDIT::EditorPrefab again;
  if (!again.LoadFromText(a.heights.c_str(), a.size, a.visibleHeights.c_str(), a.types.c_str(), a.typeSize) ||
      !again.EncodeToText(b) || a.heights != b.heights || a.visibleHeights != b.visibleHeights || a.types != b.types ||
      again.GetBaseHeight() != prefab.GetBaseHeight())
    abort();
  prefab.SetAngle(float(pData[4]) * 360.0f / 256.0f);
  prefab.SetScale(float(pData[5] % 200 + 1) / 100.0f);
  prefab.MoveTo(Corvel::Point(4800, 4800, int32_t(pData[4]) * 10));
  Corvel::Point corners[4];
  prefab.GetCorners(corners);
  for (const Corvel::Point& p : corners) {
    prefab.ContainsPoint(p, false);
    prefab.ContainsPoint(p, true);
  }
  prefab.ContainsPoint(Corvel::Point(4800, 4800), true);
  return 0;
}
