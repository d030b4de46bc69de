// libFuzzer target: an ini read from the input, every section and key read
// back, then saved and read again: the second reading must find the same
// sections and keys with the same values.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Corvel/core/crIni.h"
#include "fuzzCommon.h"

namespace {

// Sections, keys and values in document order, one string per line.
std::vector<std::string> Walk(Corvel::IIni& ini)
{
  std::vector<std::string> out;
  Corvel::RCPtr<Corvel::IIni::IEnum> sections = ini.EnumSections();
  while (sections && sections->Next()) {
    const std::string section = sections->GetName();
    out.push_back("[" + section + "]");
    Corvel::RCPtr<Corvel::IIni::IEnum> keys = ini.EnumKeys(section.c_str());
    while (keys && keys->Next()) {
      const char* pValue = ini.GetString(section.c_str(), keys->GetName());
      out.push_back(std::string(keys->GetName()) + "=" + (pValue ? pValue : "<none>"));
      float values[4];
      ini.TryGetFloats(section.c_str(), keys->GetName(), values, 4);
      ini.GetColor(section.c_str(), keys->GetName());
    }
  }
  return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
  Corvel::RCPtr<Corvel::IIni> ini = Corvel::CreateIni();
  if (!ini->Load(FuzzCommon::BlockOf(pData, uSize)))
    return 0;
  const std::vector<std::string> first = Walk(*ini);
  Corvel::RCPtr<Corvel::IBlock> saved;
  Corvel::CreateMemBlock(saved, 65536);
  if (!ini->Save(saved))
    abort();
  Corvel::RCPtr<Corvel::IIni> again = Corvel::CreateIni();
  if (!again->Load(saved) || Walk(*again) != first)
    abort();
  return 0;
}
