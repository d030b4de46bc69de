// Engine error categories as script error codes: identity, not text, picks
// the code.
#include "Pelgin/game/gameErrorCodes.h"

#include <gtest/gtest.h>

#include <utility>

#include "Corvel/fs/fsFileSystem.h"

namespace {

TEST(ErrorCodes, CategoriesCompareByIdentity)
{
  // An array of its own has its own address, whereas an equal literal might be merged with the
  // constant. The same text must therefore miss code 2.
  static const char copyOfDiskFull[] = "Disk Full";
  // Null means no error and gives 0. Categories without a code of their own give 1, and several
  // may share one, as with 3 and 6.
  const std::pair<Corvel::ErrorCategory, int> cases[] = {
      {nullptr, 0},
      {Corvel::Err::DiskFull, 2},
      {copyOfDiskFull, 1},
      {Pelgin::Err::FileCorrupt, 3},
      {Corvel::Err::InvalidFormat, 3},
      {Pelgin::Err::NoSuchUser, 4},
      {Corvel::Err::FileNotFound, 5},
      {Corvel::Err::NotReady, 6},
      {Pelgin::Err::StorageDisconnected, 6},
      {Pelgin::Err::ContentNotOwned, 8},
      {Pelgin::Err::InvalidAchievement, 9},
      {Pelgin::Err::LiveDisconnected, 10},
      {Corvel::Err::AccessDenied, 1},
  };
  for (const auto& [pError, nCode] : cases)
    EXPECT_EQ(Pelgin::ErrorToLuaCode(pError), nCode) << (pError ? pError : "null");
}


} // namespace
