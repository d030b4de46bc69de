// The material-kind effect table.
#include "Vistra/shader/reTechniqueTable.h"

#include <map>
#include <utility>

namespace Vistra {

namespace {

// Turns a material kind and a render pass into the effect file that draws them. The rows below are
// folded once into a map keyed by kind and pass. A lookup first reduces the caller's shader key
// for the pass and then searches the map, so the key changes even when nothing is found.
struct TechniqueEntry
{
  const char* pKind;
  int nPass;
  const char* pEffect;
};

constexpr TechniqueEntry kTechniques[] = {
    {"mesh-phong", 0, "shaders/vistra/meshshader.fx"},      {"mesh-phong", 1, "shaders/vistra/dl_mesh.fx"},
    {"mesh-phong", 2, "shaders/vistra/dl_mesh.fx"},         {"mesh-phong", 3, "shaders/vistra/dl_meshshadow.fx"},
    {"projected-decal", 1, "shaders/vistra/dl_decal.fx"},   {"projected-decal", 2, "shaders/vistra/dl_decal.fx"},
    {"water-object", 0, "shaders/vistra/grannywaterobj.fx"}, {"oil-spill", 0, "shaders/vistra/oilspill.fx"},
    {"baked-grass", 0, "shaders/vistra/grass.fx"},          {"road", 0, "shaders/vistra/road.fx"},
    {"road", 1, "shaders/vistra/dl_mesh.fx"},               {"road", 2, "shaders/vistra/dl_mesh.fx"},
    // The engine's own model effect draws game models forward and in both deferred passes.
    {"game-model", 0, "shaders/vistra/model.fx"},            {"game-model", 1, "shaders/vistra/model.fx"},
    {"game-model", 2, "shaders/vistra/model.fx"},
};

using TechniqueMap = std::map<std::pair<Corvel::StrID, int>, Corvel::StrID>;

const TechniqueMap& Techniques()
{
  static const TechniqueMap s_Map = [] {
    TechniqueMap map;
    // A repeated kind and pass would overwrite the earlier row without notice, so each pair should
    // stand in the list once.
    for (const TechniqueEntry& e : kTechniques)
      map[{Corvel::StrID(e.pKind), e.nPass}] = Corvel::StrID(e.pEffect);
    return map;
  }();
  // Built by the first caller; the language makes other threads wait for that initialisation, and
  // afterwards the map is only read.
  return s_Map;
}

void ReduceForPass(ShaderKey& key, int nPass)
{
  // Pass 0 draws with the full key, so it falls to the default and changes nothing.
  switch (nPass) {
  case 1: key.ForDeferredPass(); break;
  case 2: key.ForShadingPass(); break;
  case 3: key.ForShadowPass(); break;
  default: break;
  }
}

} // namespace

Corvel::StrID GetTechniqueEffect(ShaderKey& key, int nPass, Corvel::StrID kind)
{
  ReduceForPass(key, nPass);
  const TechniqueMap& map = Techniques();
  auto it = map.find({kind, nPass});
  return it == map.end() ? Corvel::StrID() : it->second;
}

} // namespace Vistra
