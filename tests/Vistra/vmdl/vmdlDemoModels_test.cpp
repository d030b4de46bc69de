// The demo's entities and the models the content maker makes for them: each
// entity gets its mesh at every level (but those the demo keeps out on purpose), and each
// mesh, turned onto its object as the engine turns a drawn model, lies along
// the ground its entity description claims, about as long.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/testBlocks.h"
#include "Pelgin/entity/entDemoFixture.h"
#include "Vistra/granny/grnMesh.h"
#include "Vistra/granny/grnStandIn.h"
#include "tools/mkcontent/mkModels.h"
#include "tools/vmdl/convert/vmdlConvert.h"

namespace {

using Corvel::StrID;
using Pelgin::Entity;

std::string Lower(std::string s)
{
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return s;
}

// The content maker's manifest: asset path (lower case) to glTF source and
// model name, for the models or for the animations.
struct Made
{
  std::string source, name;
};
std::map<std::string, Made> MadeAssets(const std::filesystem::path& folder, bool bAnimations)
{
  std::map<std::string, Made> made;
  if (!Mk::WriteDemoModels(folder.string().c_str()))
    return made;
  std::ifstream manifest(folder / "models.txt");
  std::string line;
  while (std::getline(manifest, line)) {
    std::istringstream words(line);
    std::string kind, source, target, name;
    words >> kind >> source >> target >> name;
    if ((kind == "anim") == bAnimations)
      made[Lower(target)] = {source, name};
  }
  return made;
}

// A rectangle on the ground, world units.
struct Rect
{
  float x0, y0, x1, y1;
  float Width() const { return x1 - x0; }
  float Depth() const { return y1 - y0; }
};

// The model's box in its object's frame: the mesh's own box turned as the
// engine turns drawn models, in world units.
bool ModelRect(const Made& m, Rect& out, std::string& error)
{
  vmdl::Build::File f;
  const std::string text = Mk::DemoModelText(m.source);
  const std::vector<uint8_t> bytes(text.begin(), text.end());
  if (!vmdl::Convert::ConvertModel(bytes, m.source, {m.name, false}, f, error))
    return false;
  Vistra::GrannyMesh mesh;
  if (!mesh.LoadFromBlock(Corvel::Test::MemOf(vmdl::Build::WriteImage(f)), m.source.c_str(), Vistra::emlKeepCopy, 1)) {
    error = "the mesh did not load";
    return false;
  }
  const float* b = mesh.GetBox();
  out = {INFINITY, INFINITY, -INFINITY, -INFINITY};
  for (int i = 0; i < 8; ++i) {
    const Corvel::Vec3F corner{b[(i & 1) ? 3 : 0], b[(i & 2) ? 4 : 1], b[(i & 4) ? 5 : 2]};
    const Corvel::Vec3F p = Corvel::Vec3TransformCoord(corner, Vistra::ModelToObjectTurn());
    out = {std::min(out.x0, p.x * 100), std::min(out.y0, p.y * 100), std::max(out.x1, p.x * 100),
           std::max(out.y1, p.y * 100)};
  }
  return true;
}

float Elongation(const Rect& r)
{
  const float fShort = std::min(r.Width(), r.Depth());
  return fShort > 0 ? std::max(r.Width(), r.Depth()) / fShort : INFINITY;
}

// The ground the entity's idle state claims: what its walk, build and
// blocking surfaces cover, or its box (from its sphere when it names
// none), whichever is the longer one way.
bool ClaimedRect(Entity& entity, Rect& out)
{
  const int32_t nIdle = Pelgin::g_nIdleState;
  Rect surfaces = {INFINITY, INFINITY, -INFINITY, -INFINITY};
  for (int32_t nType : {Pelgin::stWalk, Pelgin::stBuild, Pelgin::stBlockPass}) {
    const Entity::Surface* pList = entity.GetSurfaceList(nIdle, nType);
    for (int32_t i = 0; pList && i < entity.GetSurfaceCount(nIdle, nType); ++i)
      for (const Corvel::Point& p : pList[i].m_Corners)
        surfaces = {std::min(surfaces.x0, float(p.x)), std::min(surfaces.y0, float(p.y)),
                    std::max(surfaces.x1, float(p.x)), std::max(surfaces.y1, float(p.y))};
  }
  const bool bSurfaces = surfaces.x0 < surfaces.x1 && surfaces.y0 < surfaces.y1;
  const Entity::State* pState = entity.GetState(nIdle);
  const bool bBox = pState && pState->m_BoxMin.x < pState->m_BoxMax.x && pState->m_BoxMin.y < pState->m_BoxMax.y;
  const Rect box = bBox ? Rect{float(pState->m_BoxMin.x), float(pState->m_BoxMin.y), float(pState->m_BoxMax.x),
                               float(pState->m_BoxMax.y)}
                        : Rect{};
  if (!bSurfaces && !bBox)
    return false;
  out = !bBox || (bSurfaces && Elongation(surfaces) > Elongation(box)) ? surfaces : box;
  return true;
}

class DemoModels : public DemoEntities
{
};

} // namespace

TEST_F(DemoModels, EachEntityGetsAModelThatLiesAlongTheGroundItClaims)
{
  const std::filesystem::path folder = m_Dir / "gltf";
  const std::map<std::string, Made> made = MadeAssets(folder, false), anims = MadeAssets(folder, true);
  ASSERT_FALSE(made.empty());
  ASSERT_FALSE(anims.empty());
  LoadAll("Entities");
  ASSERT_NE(Entity::Find(StrID("Fence")), nullptr) << "the editor's single placing brush puts down Fences";

  std::vector<std::string> unmade, elongated;
  for (int32_t i = 0; i < Entity::GetEntityCount(); ++i) {
    const StrID name = Entity::GetEntityName(i);
    Entity* pEntity = Entity::Find(name);
    ASSERT_NE(pEntity, nullptr);
    // Every level of every state names a made mesh, and every animation a
    // state names is made: a state with an asset that is not (a level given
    // its mesh where the reader does not take it) stays unloaded, and the
    // object draws the error model while it is in that state.
    for (int32_t s = pEntity->GetNextStateIdx(-1); s >= 0; s = pEntity->GetNextStateIdx(s)) {
      const Entity::State* pState = pEntity->HasState(s) ? pEntity->GetState(s) : nullptr;
      for (size_t l = 1; pState && l < pState->m_LODs.size(); ++l)
        EXPECT_TRUE(made.count(Lower(pState->m_LODs[l].m_MeshFile)))
          << name.c_str() << ", state " << s << ", level " << l << ": \"" << pState->m_LODs[l].m_MeshFile << "\"";
      const char* pAnim = pState ? pEntity->GetStateAnimFile(s) : nullptr;
      EXPECT_TRUE(!pAnim || !*pAnim || anims.count(Lower(pAnim)))
        << name.c_str() << ", state " << s << ": animation \"" << pAnim << "\"";
    }
    const char* pMesh = pEntity->GetStateMeshName(Pelgin::g_nIdleState, 0);
    if (!pMesh || !*pMesh)
      continue;
    auto it = made.find(Lower(pMesh));
    if (it == made.end()) {
      unmade.push_back(name.c_str());
      continue;
    }
    // A claim longer one way than the other is drawn longer the same way,
    // and about as long (a square claim, such as a walker's or a tree
    // trunk's, says little of the model's shape).
    Rect model, claimed;
    if (!ClaimedRect(*pEntity, claimed))
      continue;
    if (Elongation(claimed) <= 1.2f)
      continue;
    const bool bAlongX = claimed.Width() >= claimed.Depth();
    const float fLong = std::max(claimed.Width(), claimed.Depth());
    std::string error;
    ASSERT_TRUE(ModelRect(it->second, model, error)) << name.c_str() << ": " << error;
    elongated.push_back(name.c_str());
    EXPECT_EQ(model.Width() >= model.Depth(), bAlongX)
      << name.c_str() << ": claims " << claimed.Width() << " x " << claimed.Depth() << ", drawn " << model.Width()
      << " x " << model.Depth();
    const float fDrawn = bAlongX ? model.Width() : model.Depth();
    EXPECT_GT(fDrawn, 0.5f * fLong) << name.c_str();
    EXPECT_LT(fDrawn, 1.5f * fLong) << name.c_str();
  }
  // The cliffs stay out of the packs (the course shows their error state),
  // and the error entity's file falls back to the engine's error mesh.
  std::sort(unmade.begin(), unmade.end());
  EXPECT_EQ(unmade, (std::vector<std::string>{"Cliffs_01", "Cliffs_02", "Cliffs_03", "Cliffs_04", "Cliffs_05", "error"}));
  std::sort(elongated.begin(), elongated.end());
  EXPECT_EQ(elongated, (std::vector<std::string>{"Barn", "Bridge", "Fence", "House"}));
}
