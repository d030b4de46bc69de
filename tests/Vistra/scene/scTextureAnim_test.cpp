// Texture animation of game objects: frame counts, phases and the parameter vector.
#include "Vistra/scene/scTextureAnim.h"

#include <gtest/gtest.h>

#include "Vistra/shader/reMaterialRecord.h"

namespace {

using namespace Vistra;

TEST(TextureAnim, TheLastMaterialCountUnlessTheClassNamesOne)
{
  MaterialRecord none, four, six;
  four.TexScrollTime = 4;
  six.TexScrollTime = 6;
  const MaterialList list{&four, &none, &six, nullptr, &none};
  struct Case
  {
    const MaterialList* pList;
    int32_t nClass;
    uint32_t uFrames;
  } cases[] = {{&list, 0, 6}, {&list, 3, 3}, {nullptr, 0, 0}, {nullptr, 5, 5}, {&list, -2, 6}};
  for (const Case& c : cases)
    EXPECT_EQ(c.uFrames, TextureFrameCount(c.pList, c.nClass)) << c.nClass;
}

TEST(TextureAnim, EachObjectStartsOnAFrameOfItsOwn)
{
  // Addresses 16 apart start one frame apart; the clock steps them together.
  EXPECT_FLOAT_EQ(0.0f, TexturePhase(0x1000, 4, 0));
  EXPECT_FLOAT_EQ(0.25f, TexturePhase(0x1010, 4, 0));
  EXPECT_FLOAT_EQ(0.75f, TexturePhase(0x1010, 4, 2));
  EXPECT_FLOAT_EQ(0.0f, TexturePhase(0x1010, 4, 3));
  // No frames, no phase; the largest clock does not wrap the sum.
  EXPECT_FLOAT_EQ(0.0f, TexturePhase(0x1010, 0, 12345));
  const float fPhase = TexturePhase(UINTPTR_MAX, 7, UINT32_MAX);
  EXPECT_GE(fPhase, 0.0f);
  EXPECT_LT(fPhase, 1.0f);
}

TEST(TextureAnim, ParameterVector)
{
  const Corvel::Vec4F v = ObjectParamVector(0.5f, 200, 0.25f, 1.0f);
  EXPECT_FLOAT_EQ(0.5f, v.x);
  EXPECT_FLOAT_EQ(0.5f, v.y);
  EXPECT_FLOAT_EQ(0.25f, v.z);
  EXPECT_FLOAT_EQ(1.0f, v.w);
  EXPECT_FLOAT_EQ(0.0f, ObjectParamVector(0.0f, 0, 1.0f, 1.0f).y);
}

} // namespace
