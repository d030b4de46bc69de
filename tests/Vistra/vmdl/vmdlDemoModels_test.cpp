// The demo's entities and the models the content maker makes for them: each
// entity gets its mesh at every level (but those the demo keeps out on purpose), and each
// mesh, turned onto its object as the engine turns a drawn model, lies along
// the ground its entity description claims, about as long, and wears the
// demo's materials.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/testBlocks.h"
#include "Pelgin/entity/entDemoFixture.h"
#include "Vistra/granny/grnMesh.h"
#include "Vistra/granny/grnStandIn.h"
#include "Vistra/granny/grnManagerMaterials.h"
#include "Vistra/material/mtMaterialManager.h"
#include "Vistra/material/mtMaterialPersist.h"
#include "Vistra/material/mtMaterialWriter.h"
#include "tools/assetgen/agFiles.h"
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

// The made model converted and loaded as the engine loads a packed mesh.
bool LoadMade(const Made& m, Vistra::GrannyMesh& mesh, std::string& error)
{
  vmdl::Build::File f;
  const std::string text = Mk::DemoModelText(m.source);
  const std::vector<uint8_t> bytes(text.begin(), text.end());
  if (!vmdl::Convert::ConvertModel(bytes, m.source, {m.name, false}, f, error))
    return false;
  if (!mesh.LoadFromBlock(Corvel::Test::MemOf(vmdl::Build::WriteImage(f)), m.source.c_str(), Vistra::emlKeepCopy, 1)) {
    error = "the mesh did not load";
    return false;
  }
  return true;
}

// The model's box in its object's frame: the mesh's own box turned as the
// engine turns drawn models, in world units.
bool ModelRect(const Made& m, Rect& out, std::string& error)
{
  Vistra::GrannyMesh mesh;
  if (!LoadMade(m, mesh, error))
    return false;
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

// The demo's material set as the engine's manager holds it: the records the
// texture maker writes from demo/materials/demo.xml, resolved in their file
// order (sub-materials right after their material), textures numbered by
// the order their paths are asked for.
class DemoMaterialSet final : public Vistra::IMaterialManager, public Vistra::IMaterialTextures
{
public:
  bool Load(std::string& error)
  {
    std::ifstream in(std::string(VERDANO_SOURCE_DIR) + "/demo/materials/demo.xml", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    Vistra::MaterialPersist reader;
    if (Corvel::ErrorCategory err = Vistra::ReadMaterialXml(text.str(), reader)) {
      error = err;
      return false;
    }
    const Vistra::MaterialSetFiles files = Vistra::BuildMaterialSet(Vistra::MaterialEntriesFromXml(reader, "demo"));
    const size_t uCount = (files.Records.size() - 8) / sizeof(Vistra::MaterialFileRecord);
    m_Records.resize(uCount);
    for (size_t i = 0; i < uCount; ++i) {
      Vistra::MaterialFileRecord record;
      std::memcpy(&record, files.Records.data() + 8 + i * sizeof(record), sizeof(record));
      if (!Vistra::ResolveMaterialRecord(m_Records[i], record, reinterpret_cast<const char*>(files.Strings.data()) + 8,
                                         files.Strings.size() - 8, this, 64)) {
        error = "record " + std::to_string(i) + " does not resolve";
        return false;
      }
    }
    return true;
  }
  const Vistra::MaterialRecord* Error() const { return &m_Error; }
  const std::string& PathOf(int32_t nTexture) const { return m_Paths.at(size_t(nTexture)); }

  Corvel::ErrorCategory LoadAll(Vistra::IShaderCache*) override { return nullptr; }
  const Vistra::MaterialRecord* FindMaterial(const char* pName) const override
  {
    for (const Vistra::MaterialRecord& r : m_Records)
      if (std::strcmp(r.Name.c_str(), pName) == 0)
        return &r;
    return &m_Error;
  }
  int32_t GetTextureHandle(const char* pPath, bool) override
  {
    m_Paths.push_back(pPath);
    return int32_t(m_Paths.size() - 1);
  }
  void ReleaseTexture(int32_t) override {}

private:
  std::vector<Vistra::MaterialRecord> m_Records;
  Vistra::MaterialRecord m_Error;
  std::vector<std::string> m_Paths;
};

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

// Every level of every state whose model the content maker makes names a
// material the demo's set holds, and each of the model's materials draws
// with a diffuse map of its own (a roof apart from its walls); the models'
// maps are ones the texture maker makes. Without, the model is drawn in the
// model shader's plain colour.
TEST_F(DemoModels, EachModelWearsAMaterialWithAMapForEachOfItsOwn)
{
  const std::map<std::string, Made> made = MadeAssets(m_Dir / "gltf", false);
  ASSERT_FALSE(made.empty());
  LoadAll("Entities");
  DemoMaterialSet set;
  std::string error;
  ASSERT_TRUE(set.Load(error)) << error;
  Vistra::ManagerMaterialSource source(set, set.Error());
  std::set<std::string> maps;
  for (const auto& [path, bytes] : AssetGen::MakeModelTextures())
    maps.insert(path);

  std::set<std::string> dressed;
  for (int32_t i = 0; i < Entity::GetEntityCount(); ++i) {
    const StrID name = Entity::GetEntityName(i);
    Entity* pEntity = Entity::Find(name);
    for (int32_t s = pEntity->GetNextStateIdx(-1); s >= 0; s = pEntity->GetNextStateIdx(s)) {
      const Entity::State* pState = pEntity->HasState(s) ? pEntity->GetState(s) : nullptr;
      for (size_t l = 0; pState && l < pState->m_LODs.size(); ++l) {
        const Entity::State::LOD& lod = pState->m_LODs[l];
        auto it = made.find(Lower(lod.m_MeshFile));
        if (it == made.end())
          continue;
        const std::string where = std::string(name.c_str()) + ", state " + std::to_string(s) + ", level " +
                                  std::to_string(l);
        ASSERT_FALSE(lod.m_Materials.empty()) << where << " names no material";
        const Vistra::MeshMaterialSet* pSet = source.GetSet(lod.m_Materials[0].m_File.c_str());
        ASSERT_FALSE(pSet->m_Materials.empty()) << where << ": \"" << lod.m_Materials[0].m_File << "\" is no material";
        Vistra::GrannyMesh mesh;
        ASSERT_TRUE(LoadMade(it->second, mesh, error)) << where << ": " << error;
        std::map<int32_t, int32_t> mapOf;
        std::set<int32_t> distinct;
        for (int32_t m = 0; m < mesh.GetSubMeshCount(); ++m) {
          const int32_t nIndex = mesh.GetSubMesh(m).nMaterialIndex;
          const int32_t nMap = pSet->m_Materials.at(size_t(nIndex))->Textures[0];
          ASSERT_GE(nMap, 0) << where << ": material " << nIndex << " has no diffuse map";
          const std::string& path = set.PathOf(nMap);
          EXPECT_TRUE(path.rfind("Textures/Models/", 0) != 0 || maps.count(path)) << where << ": " << path;
          if (mapOf.emplace(nIndex, nMap).second)
            distinct.insert(nMap);
        }
        EXPECT_EQ(distinct.size(), mapOf.size()) << where << ": two of the model's materials share one map";
        dressed.insert(name.c_str());
      }
    }
  }
  EXPECT_EQ(dressed, (std::set<std::string>{"Barn", "Bridge", "CheckerCrate", "Crate", "Fence", "GrassTuft", "House",
                                            "Tree", "Worker"}));
}
