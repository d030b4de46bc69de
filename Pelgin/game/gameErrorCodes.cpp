// Script error codes of engine error categories.
#include "Pelgin/game/gameErrorCodes.h"

#include "Corvel/fs/fsFileSystem.h"

namespace Pelgin {

namespace Err {
// Defined once here and extern in the header, which gives each category a single address; a second
// array with the same text would be a different category.
const char NoSuchUser[] = "No such user";
const char StorageDisconnected[] = "Storage disconnected";
const char ContentNotOwned[] = "Content not owned";
const char InvalidAchievement[] = "Invalid achievement";
const char LiveDisconnected[] = "LIVE disconnected";
} // namespace Err

int ErrorToLuaCode(Corvel::ErrorCategory pError)
{
  struct Code
  {
    Corvel::ErrorCategory pCategory;
    int nCode;
  };
  // Categories may share a number: FileCorrupt and InvalidFormat both give 3, so a number does not
  // lead back to one category.
  static const Code s_Codes[] = {
      {Corvel::Err::DiskFull, 2},    {Err::FileCorrupt, 3},         {Corvel::Err::InvalidFormat, 3},
      {Err::NoSuchUser, 4},          {Corvel::Err::FileNotFound, 5}, {Corvel::Err::NotReady, 6},
      {Err::StorageDisconnected, 6}, {Err::ContentNotOwned, 8},     {Err::InvalidAchievement, 9},
      {Err::LiveDisconnected, 10},
  };
  if (!pError)
    return 0;
  for (const Code& c : s_Codes)
    if (c.pCategory == pError)
      return c.nCode;
  return 1;
}

} // namespace Pelgin
