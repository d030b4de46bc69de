// Streaming keeps the textures of forced objects at full size by the
// objects' pointers: the engine takes an object out of that set when the
// world reports that it left.
#include <gtest/gtest.h>

#include "Pelgin/ge/geGameObject.h"
#include "Pelgin/ge/geWorld.h"
#include "Vistra/engine/enEngine.h"
#include "Vistra/engine/enFrameWork.h"
#include "Vistra/texture/txDynamicTextureManager.h"
#include "Vistra/texture/txTextureManager.h"

namespace Vistra {
namespace {

TEST(EngineHiResObjects, AnObjectLeavingTheWorldLeavesTheForcedSet)
{
  Engine engine{nullptr, false};
  auto& textures = static_cast<TextureManager&>(engine.GetTextures());
  textures.SetStreamingSettingsFromVariables(false);
  textures.SetMode(true);
  ASSERT_NE(textures.Streaming(), nullptr);
  // Plain objects: the removal hook reads the record of the one that goes.
  Pelgin::GameObject gone, kept;
  Pelgin::GameObject* pGone = &gone;
  Pelgin::GameObject* pKept = &kept;
  textures.AddHiResObject(pGone);
  textures.AddHiResObject(pKept);
  ASSERT_EQ(textures.Streaming()->ForcedObjectCount(), 2u);
  ASSERT_NE(Pelgin::GetWorldLinks().pfnObjectRemoved, nullptr) << "the engine hears of objects leaving the world";
  Pelgin::GetWorldLinks().pfnObjectRemoved(pGone);
  EXPECT_EQ(textures.Streaming()->ForcedObjectCount(), 1u) << "only the object that went";
  textures.SetMode(false);
  ClearFrameWork(true);
}

} // namespace
} // namespace Vistra
