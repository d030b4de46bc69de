// Start-up registration tables: persistence tags and particle behaviour names.
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "Pelgin/luaVars/luaVarsStaticRegs.h"

namespace Pelgin::StaticRegs {
namespace {

// Checks two constant start-up tables through their lookup functions. Persistence tags are looked
// up in both directions, class to tag and tag to class, and particle behaviour names are turned
// into enumerators. Both tests also walk the whole table to prove that no tag or behaviour occurs
// twice.
TEST(StaticRegs, PersistTagsAreFourCharactersAndUnique)
{
  // The first character lands in the highest byte: c, f, l, y are 63, 66, 6C, 79 in hexadecimal.
  static_assert(Corvel::MakePersistTag("cfly") == 0x63666C79);
  EXPECT_EQ(21u, g_uPersistTagCount);
  EXPECT_EQ(0x63666C79u, FindPersistTag("Vistra::FlyingCam"));
  EXPECT_EQ(Corvel::MakePersistTag("_map"), FindPersistTag("Pelgin::CMap"));
  EXPECT_STREQ("Pelgin::Realm", FindPersistClass(Corvel::MakePersistTag("city")));
  EXPECT_STREQ("Corvel::HierarchicalBitGrid<32>", FindPersistClass(Corvel::MakePersistTag("tbgr")));
  EXPECT_EQ(nullptr, FindPersistClass(Corvel::MakePersistTag("none")));
  EXPECT_EQ(0u, FindPersistTag("Pelgin::Nothing"));
  // Starting with the two reserved tags makes a class that uses either of them fail like a
  // duplicate.
  std::set<uint32_t> tags = {Corvel::PersistTagNull, Corvel::PersistTagBackRef};
  for (size_t i = 0; i < g_uPersistTagCount; ++i)
    EXPECT_TRUE(tags.insert(g_PersistTags[i].uTag).second) << g_PersistTags[i].pClass;
}

TEST(StaticRegs, ParticleBehaviourNamesMapToTheirClasses)
{
  EXPECT_EQ(34u, g_uParticleBehaviorCount);
  struct Case { const char* pName; ParticleBehavior eExpected; };
  const Case cases[] = {
    {"ParticleBehaviorGravityWind", ParticleBehavior::Gravity},
    {"ParticleEmitter", ParticleBehavior::PlainEmitter},
    {"TerrainGradientVelocity", ParticleBehavior::TerrainGradient},
    {"ParticleBehaviorRandomSpeedSphere", ParticleBehavior::RandomSpeed},
    {"ParticleBehaviorAnimate", ParticleBehavior::TextureAnimate},
    {"DisplacerCircle", ParticleBehavior::DisplacerCircle},
  };
  for (const Case& c : cases) {
    // Count is expected by none of the cases, so a lookup that returns true without writing its
    // result is still noticed.
    ParticleBehavior e = ParticleBehavior::Count;
    EXPECT_TRUE(FindParticleBehavior(c.pName, &e)) << c.pName;
    EXPECT_EQ(c.eExpected, e) << c.pName;
  }
  ParticleBehavior e = ParticleBehavior::Wind;
  // Enumerator names are not registered names, and a name in the wrong letter case is not matched.
  // Both failures must leave the caller's value at Wind.
  EXPECT_FALSE(FindParticleBehavior("Gravity", &e));
  EXPECT_FALSE(FindParticleBehavior("particlebehaviorwind", &e));
  EXPECT_EQ(ParticleBehavior::Wind, e);
  std::set<int> classes;
  for (size_t i = 0; i < g_uParticleBehaviorCount; ++i)
    EXPECT_TRUE(classes.insert(int(g_ParticleBehaviors[i].eBehavior)).second) << g_ParticleBehaviors[i].pName;
}

} // namespace
} // namespace Pelgin::StaticRegs
