// Drawing tests with grass: the demo's grass tuft converted from its glTF
// source and registered as a packed mesh, the entity and the class "Tuft"
// that draw it, and a shader cache handing out the grass effect with its
// defines. UnloadGrassTuft undoes LoadGrassTuft.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/gl/testGLDevice.h"
#include "common/testBlocks.h"
#include "common/testDeferredDefines.h"
#include "common/testShaderCacheStub.h"
#include "Pelgin/entity/entClasses.h"
#include "Pelgin/entity/entEntity.h"
#include "Pelgin/entity/entRegistry.h"
#include "Vistra/granny/grnCaches.h"
#include "Vistra/granny/grnMesh.h"
#include "Vistra/granny/grnStateRenderData.h"
#include "Vistra/shader/reShader.h"
#include "Vistra/vmdl/vmdlFile.h"
#include "tools/mkcontent/mkModels.h"
#include "tools/vmdl/convert/vmdlConvert.h"

namespace Verdano::Test {

constexpr const char* kGrassTuftMesh = "models/grasstuft.m.gr2";

// The grass effect as the game loads it, with its defines.
class GrassShaders final : public TestShaders::ShaderCacheStub
{
public:
  void GetShader(Corvel::RCPtr<Vistra::Shader>& out, Corvel::StrID, const Vistra::ShaderKey& key, bool) override
  {
    Corvel::RCPtr<Vistra::Shader> p = new Vistra::Shader();
    const std::string text = TestShaders::DefineLines(key) + BootPackText("shaders/vistra/DL_Grass.fx");
    p->SetName(Corvel::StrID("grass"));
    EXPECT_TRUE(p->LoadEffect(key, Corvel::StrID("DL_Grass"), text.data(), uint32_t(text.size()), ++m_nSerial, true));
    out = p;
    m_Made.push_back(p);
  }
  std::vector<Corvel::RCPtr<Vistra::Shader>> m_Made;
  uint32_t m_nSerial = 0;
};

// The demo's tuft as the class "Tuft"'s entity "gl_tuft"; null (with a test
// failure) when it cannot be made.
inline Pelgin::Entity* LoadGrassTuft(Corvel::RCPtr<Vistra::IMesh>& mesh)
{
  vmdl::Build::File f;
  std::string error, text = Mk::DemoModelText("grasstuft.gltf");
  const std::vector<uint8_t> bytes(text.begin(), text.end());
  if (!vmdl::Convert::ConvertModel(bytes, "GrassTuft", {"GrassTuft", false}, f, error)) {
    ADD_FAILURE() << error;
    return nullptr;
  }
  auto* pMesh = new Vistra::GrannyMesh;
  mesh = pMesh;
  if (!pMesh->LoadFromBlock(Corvel::Test::MemOf(vmdl::Build::WriteImage(f)), kGrassTuftMesh,
                            Vistra::emlCreateBuffers, 1)) {
    ADD_FAILURE() << "the tuft mesh did not load";
    return nullptr;
  }
  Vistra::g_PackedMeshes[Corvel::StrID(kGrassTuftMesh).c_str()] = mesh.Get();
  Pelgin::g_nIdleState = 0;
  Vistra::ResetEntityPropertyCollector();
  auto entity = std::make_unique<Pelgin::Entity>();
  entity->m_Name = Corvel::StrID("gl_tuft");
  entity->m_States.resize(1);
  entity->m_StateTable.assign(8, 0);
  entity->m_States[0].m_Name = Corvel::StrID("idle");
  entity->m_States[0].m_LODs.resize(1);
  entity->m_States[0].m_LODs[0].m_MeshFile = kGrassTuftMesh;
  entity->m_StateTable[0] = 1; // the idle state (0 here) is the entity's first record
  entity->m_nOwnStates = 1;
  entity->m_nStateTableSize = 8;
  Pelgin::Entity* pEntity = entity.get();
  Pelgin::g_Entities[entity->m_Name] = std::move(entity);
  auto pClass = std::make_unique<Pelgin::ClassRecord>();
  pClass->m_Name = Corvel::StrID("Tuft");
  pClass->m_pEntity = pEntity;
  Pelgin::AddClassRecord(std::move(pClass));
  return pEntity;
}

// Lets go of the tuft's render data, entity, class and packed mesh entry.
inline void UnloadGrassTuft()
{
  Vistra::ReleaseAllStateRenderData();
  Pelgin::Entity::DeleteAll();
  Vistra::g_PackedMeshes.erase(Corvel::StrID(kGrassTuftMesh).c_str());
  Pelgin::g_ClassRecords.clear();
}

} // namespace Verdano::Test
