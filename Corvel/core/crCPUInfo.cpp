// Processor identification from the system's processor description.
#include "Corvel/core/crCPUInfo.h"


#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Corvel/os/osSystemInfo.h"
#include "Corvel/core/crText.h"

namespace Corvel {

namespace {

// Reads the "key : value" lines of the system's processor text into a CPUInfo and turns the record
// into a readable name. ParseProcessorText packs family and model into uSignature, whose bits
// GetFamilyModelName then looks up in the table of the vendor or formats. GetDescription needs
// that path only when the text gave no model name.
struct FamilyModel
{
  uint32_t uMasked;
  const char* pText;
};

const FamilyModel s_AMD[] = {
    {0x400, "486 or 5X86"}, {0x500, "K5 (Model 0)"}, {0x510, "K5 (Model 1)"}, {0x520, "K5 (Model 2)"},
    {0x530, "K5 (Model 3)"}, {0x560, "K6 (Model 6)"}, {0x570, "K6 (Model 7)"}, {0x580, "K6-2 (Model 8)"},
    {0x590, "K6-3 (Model 9)"}, {0x600, "K7 (Model 0) Engineering sample"}, {0x610, "K7 (Model 1)"},
};
const FamilyModel s_Cyrix[] = {
    {0x440, "MediaGX (Model 4)"}, {0x520, "6x86 (L) (Model 5)"},
    {0x540, "MediaGX MMX Enhaced (Model 4)"}, {0x600, "M II (Model 0)"},
};

const char* const kUnknownFamily = "unknown family and model";

template <size_t N>
const char* FindFamily(const FamilyModel (&table)[N], uint32_t uMasked)
{
  for (const FamilyModel& fm : table) {
    if (fm.uMasked == uMasked)
      return fm.pText;
  }
  return kUnknownFamily;
}

bool VendorIs(const char* pVendor, const char* pId)
{
  return CompareNoCase(pVendor, pId, 16) == 0;
}

// Copies a field of a fixed size, always terminated.
template <size_t N>
void CopyField(char (&dst)[N], const std::string& value)
{
  // Longer values are cut to N - 1 characters, so a vendor keeps 15 and a name 47.
  snprintf(dst, N, "%s", value.c_str());
}

std::string Trim(const std::string& s)
{
  size_t uStart = s.find_first_not_of(" \t");
  size_t uEnd = s.find_last_not_of(" \t\r");
  // For a lone "\r" the start is 0 and the end npos; npos + 1 wraps to 0 and the result is empty.
  return uStart == std::string::npos ? std::string() : s.substr(uStart, uEnd - uStart + 1);
}

} // namespace

const char* CPUInfo::GetFamilyModelName()
{
  // Leaves family and model and drops the low four bits: family 6, model 1 is 0x610.
  uint32_t uMasked = uSignature & 0xFF0;
  uint32_t uModel = (uSignature >> 4) & 0xF;
  if (IsAMD())
    return FindFamily(s_AMD, uMasked);
  if (IsCyrix())
    return FindFamily(s_Cyrix, uMasked);
  if (!IsIntel())
    return "";
  uint32_t uFamily = (uSignature >> 8) & 0xF;
  if (uMasked == 0x610)
    return "Pentium Pro";
  // Tested before the family, so an Intel processor with this bit is named Pentium III whatever
  // its family.
  if (uFeatures & (1u << 25))
    snprintf(modelText, sizeof(modelText), "Pentium III (Model %d)", int(uModel));
  else if (uFamily == 5)
    snprintf(modelText, sizeof(modelText), "Pentium (Model %d)", int(uModel));
  else if (uFamily == 6)
    snprintf(modelText, sizeof(modelText), "Pentium II (Model %d)", int(uModel));
  else
    return kUnknownFamily;
  // Points into this record: the text lasts no longer than the record and the next formatting call
  // overwrites it.
  return modelText;
}

const char* CPUInfo::GetVendorShortName() const
{
  if (IsAMD())
    return "AMD";
  if (IsCyrix())
    return "Cyrix";
  if (IsIntel())
    return "Intel";
  return "Unknown processor";
}

std::string CPUInfo::GetDescription()
{
  // strnlen stops at the array's end even if the name fills all of it.
  if (name[0])
    return std::string(name, strnlen(name, sizeof(name)));
  char text[512];
  snprintf(text, sizeof(text), "%s %s", GetVendorShortName(), GetFamilyModelName());
  return text;
}

bool CPUInfo::IsIntel() const { return VendorIs(vendor, "GenuineIntel"); }
bool CPUInfo::IsAMD() const { return VendorIs(vendor, "AuthenticAMD"); }
bool CPUInfo::IsCyrix() const { return VendorIs(vendor, "CyrixInstead"); }

CPUInfo& ParseProcessorText(const std::string& text, CPUInfo& out)
{
  out = CPUInfo();
  uint32_t uFamily = 0, uModel = 0;
  for (size_t uAt = 0; uAt < text.size();) {
    size_t uEnd = text.find('\n', uAt);
    std::string line = text.substr(uAt, uEnd == std::string::npos ? std::string::npos : uEnd - uAt);
    uAt = uEnd == std::string::npos ? text.size() : uEnd + 1;
    // Blank lines before the first vendor are skipped, so leading ones don't end the parse.
    if (Trim(line).empty() && out.vendor[0])
      break;  // the first processor's block ends here
    size_t uColon = line.find(':');
    if (uColon == std::string::npos)
      continue;
    std::string key = Trim(line.substr(0, uColon)), value = Trim(line.substr(uColon + 1));
    // Keys must match whole, which keeps "model" apart from "model name". The flags are searched
    // with a blank on both sides, so "sse2" or "ssse3" does not pass for "sse".
    if (key == "vendor_id")
      CopyField(out.vendor, value);
    else if (key == "model name")
      CopyField(out.name, value);
    else if (key == "cpu MHz")
      out.uClock = uint32_t(strtod(value.c_str(), nullptr));
    else if (key == "cpu family")
      uFamily = uint32_t(strtoul(value.c_str(), nullptr, 10));
    else if (key == "model")
      uModel = uint32_t(strtoul(value.c_str(), nullptr, 10));
    else if (key == "flags" && (" " + value + " ").find(" sse ") != std::string::npos)
      out.uFeatures |= 1u << 25;
  }
  // Only the low four bits of each number fit: family 6, model 158 (0x9E) gives 0x6E0.
  out.uSignature = ((uFamily & 0xF) << 8) | ((uModel & 0xF) << 4);
  return out;
}

CPUInfo& GetCPUNameFromRegistry(CPUInfo& out)
{
  return ParseProcessorText(OS::ReadProcessorText(), out);
}

} // namespace Corvel
