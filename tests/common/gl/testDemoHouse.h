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
#include "Pelgin/entity/entEntity.h"
#include "Pelgin/entity/entRegistry.h"
#include "Vistra/granny/grnCaches.h"
#include "Vistra/granny/grnMesh.h"
#include "Vistra/granny/grnStateRenderData.h"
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
  auto entity = std::make_unique<Pelgin::Entity>();
  entity->m_Name = Corvel::StrID(pEntityName);
  entity->m_States.resize(1);
  entity->m_StateTable.assign(8, 0);
  entity->m_States[0].m_Name = Corvel::StrID("idle");
  entity->m_States[0].m_LODs.resize(1);
  entity->m_States[0].m_LODs[0].m_MeshFile = pMeshPath;
  entity->m_States[0].m_BoxMin = boxMin;
  entity->m_States[0].m_BoxMax = boxMax;
  entity->m_StateTable[1] = 1;
  entity->m_nOwnStates = 1;
  entity->m_nStateTableSize = 8;
  Pelgin::Entity* p = entity.get();
  Pelgin::g_Entities[entity->m_Name] = std::move(entity);
  return p;
}

} // namespace Verdano::Test
