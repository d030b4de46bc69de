// The engine's static string IDs are the store's copies of their texts.
#include "Corvel/core/crStaticStrIDs.h"

#include <set>
#include <string>

#include <gtest/gtest.h>

namespace Corvel {
namespace {

TEST(StaticStrIDs, CatalogueAndIdentity)
{
  auto catalogue = GetStaticStrIDCatalogue();
  size_t uWithText = 0, uWithout = 0;
  std::set<std::string> texts;
  for (const StrID* pID : catalogue)
  {
    if (!pID)
    {
      ++uWithout;
      continue;
    }
    ++uWithText;
    texts.insert(pID->c_str());
  }
  EXPECT_EQ(uWithText, 214u);
  EXPECT_EQ(uWithout, 3u);

  // Creating any catalogue text yields the static ID itself.
  for (const StrID* pID : catalogue)
  {
    if (!pID)
      continue;
    EXPECT_EQ(StrID(std::string(pID->c_str()).c_str()), *pID) << pID->c_str();
  }
  EXPECT_EQ(StrID(), g_sidEmpty);
  EXPECT_EQ(g_sidNullString.c_str(), std::string("___null_string___"));
  EXPECT_EQ(StrID("entity"), g_sid_entity);
  EXPECT_NE(g_sid_Name, g_sid_name);
  EXPECT_EQ(StrID::GetStore().Find("shaders/vistra/water.fx"), g_sid_shaders_vistra_water_fx.c_str());
  EXPECT_EQ(texts.size(), 206u);
}

} // namespace
} // namespace Corvel
