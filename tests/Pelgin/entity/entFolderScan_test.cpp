// The scan of entity folders and the load order of the names it finds.
#include <gtest/gtest.h>

#include <vector>

#include "Pelgin/entity/entFolderScan.h"
#include "entTestFixture.h"

using namespace Pelgin;

using EntityFolderScan = EntityTest;

// Folder B is scanned after A, so its Tree replaces the first path. The extension matches in any
// case, but a hidden folder, a longer ending or an empty name is passed over, and a missing folder
// adds nothing.
TEST_F(EntityFolderScan, FindsDescriptionsDepthFirstAndKeepsTheLastPath)
{
  for (const char* pFile : {"A/Tree.ent.xml", "B/Tree.ent.xml", "B/deep/er/Barracks.ENT.XML", "B/.hidden/Ghost.ent.xml",
                            "B/Apple.ent.xml.bak", "B/.ent.xml", "B/readme.txt"})
    Write(pFile, "<entity/>");
  EntityFileMap files;
  ScanEntityFolder(files, "A");
  ScanEntityFolder(files, "B");
  ScanEntityFolder(files, "Missing");
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[Corvel::StrID("Tree")], "B/Tree.ent.xml");
  EXPECT_EQ(files[Corvel::StrID("Barracks")], "B/deep/er/Barracks.ENT.XML");
}

TEST(EntityNameOrder, CommonNamesComeFirst)
{
  EntityFileMap files;
  for (const char* pName : {"Barracks", "common_tree", "Apple", "COMMONWEALTH", "Comm"})
    files[Corvel::StrID(pName)] = "";
  std::vector<std::string> order;
  // The map's own comparison gives the order, so plain iteration shows it. "Comm" lacks the full
  // prefix "common" and sorts with the rest.
  for (const auto& entry : files)
    order.push_back(entry.first.c_str());
  EXPECT_EQ(order, (std::vector<std::string>{"COMMONWEALTH", "common_tree", "Apple", "Barracks", "Comm"}));
}
