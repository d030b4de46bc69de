// The material-kind effect table: entries per pass and the key reduced for the pass.
#include "Vistra/shader/reTechniqueTable.h"

#include <gtest/gtest.h>

namespace Vistra {
namespace {

// The active deferred type is global state, so this guard saves the old value and puts it back at
// scope end, even when an assertion leaves the test early. Without it, type 1 would leak into
// tests that run later in the same process.
struct DeferredType
{
  // The old value has to be read before the body overwrites it; the initialiser list guarantees
  // that order.
  explicit DeferredType(int n) : nWas(GetActiveDeferredType()) { SetActiveDeferredType(n); }
  ~DeferredType() { SetActiveDeferredType(nWas); }
  int nWas;
};

TEST(TechniqueTable, EachKindAndPassFindsItsEffectOrNothing)
{
  struct Case
  {
    const char* pKind;
    int nPass;
    const char* pEffect;
  };
  const Case cases[] = {
      {"mesh-phong", 0, "shaders/vistra/meshshader.fx"},     {"mesh-phong", 3, "shaders/vistra/dl_meshshadow.fx"},
      {"projected-decal", 2, "shaders/vistra/dl_decal.fx"},  {"road", 1, "shaders/vistra/dl_mesh.fx"},
      {"water-object", 0, "shaders/vistra/grannywaterobj.fx"}, {"water-object", 1, ""},
      {"projected-decal", 0, ""},                            {"unknown", 0, ""},
  };
  for (const Case& c : cases) {
    ShaderKey key;
    EXPECT_STREQ(GetTechniqueEffect(key, c.nPass, Corvel::StrID(c.pKind)).c_str(), c.pEffect)
        << c.pKind << " " << c.nPass;
  }
}

TEST(TechniqueTable, KeysAreReducedForTheirPass)
{
  DeferredType deferred(1);
  ShaderKey start;
  // Starting with every material and option bit set makes each bit that a pass clears visible:
  // pass 2 gives 0xFFFFFFF9, so it drops exactly 0x6.
  start.MaterialBits = 0xFFFFFFFFu;
  start.OptionBits = 0xFFFF;
  start.PassBits = 9;
  struct Case
  {
    int nPass;
    uint32_t uMaterial, uPass;
    uint16_t uOptions;
  };
  const Case cases[] = {
      {0, 0xFFFFFFFFu, 9, 0xFFFF},
      {1, 0xFDFFB01Fu, 2, 0x00E1},  // 0x38010000 bits remain: 0x00100001 stays
      {2, 0xFFFFFFF9u, 4, 0x0041},
      {3, 0x38918001u, 1, 0x0041},
  };
  for (const Case& c : cases) {
    // The call edits the key in place, so each pass needs its own copy of the full key.
    ShaderKey key = start;
    GetTechniqueEffect(key, c.nPass, Corvel::StrID("mesh-phong"));
    EXPECT_EQ(key.MaterialBits, c.uMaterial) << "pass " << c.nPass;
    EXPECT_EQ(key.PassBits, c.uPass) << "pass " << c.nPass;
    EXPECT_EQ(key.OptionBits, c.uOptions) << "pass " << c.nPass;
  }
  // Without the bits 0x38010000 the deferred pass drops 0x00100001 too; a
  // shadow key without 0x10000 is emptied.
  ShaderKey bare;
  // Bit 0x20 is outside the pass 1 result 0xFDFFB01F and goes in any case; 0x00100001 lies inside
  // it, so its loss here is due to the missing 0x38010000 bits.
  bare.MaterialBits = 0x00100001u | 0x20u;
  GetTechniqueEffect(bare, 1, Corvel::StrID("mesh-phong"));
  EXPECT_EQ(bare.MaterialBits, 0u);
  ShaderKey shadow;
  // Both bits are also part of the pass 3 result 0x38918001, so only the missing 0x10000 explains
  // the empty key.
  shadow.MaterialBits = 0x00100001u;
  GetTechniqueEffect(shadow, 3, Corvel::StrID("mesh-phong"));
  EXPECT_EQ(shadow.MaterialBits, 0u);
}

} // namespace
} // namespace Vistra
