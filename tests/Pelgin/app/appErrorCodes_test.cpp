// Script error codes of engine error categories.
#include "Pelgin/app/appErrorCodes.h"

#include <gtest/gtest.h>

#include "Corvel/fs/fsFileSystem.h"

// Checks that ErrorToLuaCode turns an error category into its script number by comparing pointers,
// not text. Null gives 0, two categories share 3, and an unlisted pointer such as sameText gives 1
// although its wording is familiar.
TEST(ErrorCodes, CategoriesCompareByIdentity)
{
  EXPECT_EQ(Pelgin::ErrorToLuaCode(nullptr), 0);
  EXPECT_EQ(Pelgin::ErrorToLuaCode(Corvel::Err::DiskFull), 2);
  EXPECT_EQ(Pelgin::ErrorToLuaCode(Pelgin::Err::FileCorrupt), 3);
  EXPECT_EQ(Pelgin::ErrorToLuaCode(Corvel::Err::InvalidFormat), 3);
  EXPECT_EQ(Pelgin::ErrorToLuaCode(Corvel::Err::FileNotFound), 5);
  EXPECT_EQ(Pelgin::ErrorToLuaCode(Corvel::Err::NotReady), 6);
  EXPECT_EQ(Pelgin::ErrorToLuaCode(Pelgin::Err::LiveDisconnected), 10);
  EXPECT_EQ(Pelgin::ErrorToLuaCode(Corvel::Err::AccessDenied), 1);
  static const char sameText[] = "File Not Found";  // equal text, another category
  EXPECT_EQ(Pelgin::ErrorToLuaCode(sameText), 1);
}
