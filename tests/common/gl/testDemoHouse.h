// Drawing tests with a real model: the demo's House converted from its
// glTF source, registered as a packed mesh, and a one-state entity (state
// 1, "idle") that draws it. The caller releases the render data, the
// entities and the packed mesh entry afterwards.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/testBlocks.h"
#include "common/testNamedMaterials.h"
#include "common/testOneStateEntity.h"
#include "common/gl/testFilledTextures.h"
#include "Pelgin/entity/entEntity.h"
#include "Pelgin/entity/entRegistry.h"
#include "Vistra/granny/grnCaches.h"
#include "Vistra/granny/grnManagerMaterials.h"
#include "Vistra/granny/grnMesh.h"
#include "Vistra/granny/grnStateRenderData.h"
#include "Vistra/material/mtMaterialFile.h"
#include "Vistra/shader/reShader.h"
#include "Vistra/vmdl/vmdlFile.h"
#include "tools/mkcontent/mkModels.h"
#include "tools/vmdl/convert/vmdlConvert.h"

namespace Verdano::Test {

// Null (with a test failure) when the House cannot be made. The state's box
// is left as given (world units).
inline Pelgin::Entity* LoadDemoHouse(Corvel::RCPtr<Vistra::IMesh>& mesh, const char* pMeshPath, const char* pEntityName,
                                     const Corvel::Point& boxMin = {}, const Corvel::Point& boxMax = {})
{
  vmdl::Build::File f;
  std::string error, text = Mk::DemoModelText("house.gltf");
  const std::vector<uint8_t> bytes(text.begin(), text.end());
  if (!vmdl::Convert::ConvertModel(bytes, "House", {"House", false}, f, error)) {
    ADD_FAILURE() << error;
    return nullptr;
  }
  auto* pMesh = new Vistra::GrannyMesh;
  mesh = pMesh;
  if (!pMesh->LoadFromBlock(Corvel::Test::MemOf(vmdl::Build::WriteImage(f)), pMeshPath, Vistra::emlCreateBuffers, 1)) {
    ADD_FAILURE() << "the House mesh did not load";
    return nullptr;
  }
  Vistra::g_PackedMeshes[Corvel::StrID(pMeshPath).c_str()] = mesh.Get();
  Pelgin::g_nIdleState = 0;
  Vistra::ResetEntityPropertyCollector();
  return RegisterOneStateEntity({pEntityName, "idle", pMeshPath, "", boxMin, boxMax, nullptr});
}

// For one test's scope: the material set "demo/checker", whose record's
// diffuse map (texture handle 5) is a red and white checker, handed out by
// the engine's material source; and a House entity (one state, the mesh and
// box of a House made by LoadDemoHouse) naming it.
struct CheckerMaterial
{
  CheckerMaterial()
  {
    Texture() = FilledTexture(4, 4, [](uint32_t x, uint32_t y) {
      return (x + y) % 2 ? Argb(220, 30, 30) : Argb(240, 240, 240);
    });
    Vistra::Shader::SetTextureHooks(
        [](int32_t n) -> Vistra::vd3d::IDirect3DBaseTexture9* { return n == 5 ? Texture() : nullptr; }, nullptr,
        nullptr);
    Vistra::MaterialRecord& checker = manager.records["demo/checker"];
    checker.Name = checker.Kind = Corvel::StrID("checker");
    checker.Textures[Vistra::kSlotDiffuse] = 5;
    checker.Flags = Vistra::kMtlDepthWrite;
    Vistra::SetMaterialSource(&source);
  }
  ~CheckerMaterial()
  {
    Vistra::ReleaseAllStateRenderData();
    Vistra::SetMaterialSource(nullptr);
    Vistra::Shader::SetTextureHooks(nullptr, nullptr, nullptr);
    if (Texture())
      Texture()->Release();
    Texture() = nullptr;
  }
  CheckerMaterial(const CheckerMaterial&) = delete;
  CheckerMaterial& operator=(const CheckerMaterial&) = delete;

  Pelgin::Entity* HouseEntity(const char* pName, const Pelgin::Entity& house)
  {
    const Pelgin::Entity::State& state = house.m_States[0];
    return RegisterOneStateEntity({pName, "idle", state.m_LODs[0].m_MeshFile, "", state.m_BoxMin, state.m_BoxMax,
                                   "demo/checker"});
  }

  static Vistra::vd3d::IDirect3DTexture9*& Texture()
  {
    static Vistra::vd3d::IDirect3DTexture9* s_pTexture = nullptr;
    return s_pTexture;
  }
  Vistra::Test::NamedMaterials manager;
  Vistra::ManagerMaterialSource source{manager, &manager.error};
};

} // namespace Verdano::Test
