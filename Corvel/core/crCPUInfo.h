// A one-line description of the processor for the log, the renderer's
// device report and the scripts.
#pragma once

#include <cstdint>
#include <string>

namespace Corvel {

struct CPUInfo
{
  uint32_t uReserved = 0;
  char vendor[16] = {};     // "GenuineIntel"...
  uint32_t uSignature = 0;  // bits 4..7 model, 8..11 family
  uint32_t uFeatures = 0;   // bit 25: a Pentium III class Intel processor
  uint8_t reserved[16] = {};
  char name[48] = {};
  uint32_t uClock = 0;      // MHz
  char modelText[64] = {};  // formatted family-and-model text

  // The name when there is one, else "<short vendor> <family and model>".
  std::string GetDescription();
  // Family-and-model text of the vendor's table; formats into modelText.
  const char* GetFamilyModelName();
  // "AMD", "Cyrix", "Intel" or "Unknown processor".
  const char* GetVendorShortName() const;
  bool IsIntel() const;
  bool IsAMD() const;
  bool IsCyrix() const;
  uint32_t GetMHz() const { return uClock; }
};

// Fills the record from the system's processor description of the first
// processor; fields it can't find stay zero.
CPUInfo& GetCPUNameFromRegistry(CPUInfo& out);
// The same from a given description text ("key : value" lines).
CPUInfo& ParseProcessorText(const std::string& text, CPUInfo& out);

} // namespace Corvel
