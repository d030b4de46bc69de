// Choosing a material's effects for a draw: the plain and the instanced
// shader, what keeps the instanced one away, and lookups off the render thread.
#include <gtest/gtest.h>

#include "Vistra/material/mtMaterialManager.h"
#include "tests/Vistra/queue/rqQueueFixture.h"

namespace Vistra {
namespace {

using MaterialShaders = QueueTest::QueueFixture;

TEST_F(MaterialShaders, InstancedShaderOnlyWhereTheDrawAllowsIt)
{
  struct Case
  {
    int nInstances;
    uint32_t uMaterialBits, uDrawFlags;
    bool bInstanced;
  };
  // Sixteen instances get an instanced shader unless material bit 0x800 or one of the draw flags
  // 0x10, 0x2 and 0x10000 is set. Flag 0x4 does not prevent it, and a material with one instance
  // has none to offer.
  const Case cases[] = {
    {16, 0, 0, true},  {16, 0x800, 0, false}, {16, 0, 0x10, false}, {16, 0, 0x2, false},
    {16, 0, 0x10000, false}, {1, 0, 0, false}, {16, 0, 0x4, true},
  };
  for (const Case& c : cases) {
    MaterialRecord m = Material(1, c.nInstances);
    m.Key.MaterialBits = c.uMaterialBits;
    Corvel::RCPtr<Shader> shader, instanced;
    // The call succeeds in every case, because a missing instanced shader is a normal result and
    // only the plain one is required.
    EXPECT_TRUE(GetMaterialShaders(m, 0, c.uDrawFlags, shader, instanced, true));
    ASSERT_NE(shader, nullptr);
    EXPECT_EQ(shader->GetInstancesPerDraw(), 1) << "the plain shader has no instance bits";
    EXPECT_EQ(instanced != nullptr, c.bInstanced) << std::hex << c.uMaterialBits << " " << c.uDrawFlags;
  }
}

TEST_F(MaterialShaders, OneInstancePerDrawIsNoInstancedShader)
{
  MaterialRecord m = Material(1, 2);
  // A cached effect for the instanced key that draws one instance at a time.
  ShaderKey key = m.Key;
  Corvel::RCPtr<Shader> single = new Shader();
  std::string text = QueueTest::EffectText(1);
  ASSERT_TRUE(single->LoadEffect(key, Corvel::StrID("shaders/vistra/test.fx"), text.data(), uint32_t(text.size()), 3,
                                 false));
  // The entry is stored under path, defines and geometry bits, the form the fixture's cache looks
  // up. The geometry bits still contain the instance count, so only the instanced lookup hits this
  // entry, and its single instance per draw makes the result null.
  cache.shaders[std::string("shaders/vistra/test.fx") + FormatShaderDefines(key) + "/" +
                std::to_string(key.GeometryBits)] = single;
  Corvel::RCPtr<Shader> shader, instanced;
  EXPECT_TRUE(GetMaterialShaders(m, 0, 0, shader, instanced, true));
  EXPECT_EQ(instanced, nullptr);
}

TEST_F(MaterialShaders, MissesOffTheRenderThreadFailAndUnknownKindsHaveNone)
{
  MaterialRecord m = Material(1, 16);
  Corvel::RCPtr<Shader> shader, instanced;
  // The order of these three calls matters: the first finds an empty cache and may not create
  // anything, the second creates the shaders, and the third succeeds only because they are now
  // cached.
  EXPECT_FALSE(GetMaterialShaders(m, 0, 0, shader, instanced, false));
  EXPECT_EQ(shader, nullptr);
  EXPECT_TRUE(GetMaterialShaders(m, 0, 0, shader, instanced, true));
  EXPECT_TRUE(GetMaterialShaders(m, 0, 0, shader, instanced, false)) << "made on the render thread before";
  m.Kind = Corvel::StrID();
  EXPECT_FALSE(GetMaterialShaders(m, 0, 0, shader, instanced, true));
  // The shader still held a value from the calls before, so this also checks that a failed lookup
  // clears its output.
  EXPECT_EQ(shader, nullptr);
}

} // namespace
} // namespace Vistra
