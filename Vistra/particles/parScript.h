// The reads of particle-system descriptions from the scripts: calls of the
// global functions "ParticleSystemGetCount", "ParticleSystemGetName",
// "ParticleSystemGetNumBehaviors", "ParticleSystemReadValue",
// "ParticleSystemIsParamDynamic" and "ParticleSystemCleanup" on the main
// script state. Every read is a protected call; a call that fails or answers
// a value of the wrong type leaves the output untouched and returns false,
// and the script stack is left as it was. Callers hold the global game lock.
#pragma once

#include <cstdint>
#include <string>

#include "Corvel/core/crPoint.h"
#include "Corvel/core/crStrID.h"

namespace Vistra::Particles {

struct DynamicInt;
struct DynamicFloat;
struct DynamicVector;

namespace Script {

bool GetCount(int32_t& nOut);
bool GetName(int32_t nIndex, std::string& out);
bool GetNumBehaviors(const char* pSystem, int32_t& nOut);
void Cleanup();

// One key of behaviour nIndex (1-based) of a system. pSub, when given, is
// the sub-key ("from", "to").
struct Key
{
  const char* pSystem;
  int32_t nIndex;
};

// false reads false, any other value true; nil (no such key) fails.
bool ReadBool(const Key& key, const char* pName, bool& out);
// A number, or a string that converts to one.
bool ReadInt(const Key& key, const char* pName, int32_t& out, const char* pSub = nullptr);
bool ReadUInt(const Key& key, const char* pName, uint32_t& out);
// A string, or a number as its text.
bool ReadString(const Key& key, const char* pName, std::string& out);
bool ReadStrID(const Key& key, const char* pName, Corvel::StrID& out);
bool ReadPoint(const Key& key, const char* pName, Corvel::Point& out);
// A string of letters as a mask; a failing read gives 0.
bool ReadMask(const Key& key, const char* pName, uint32_t& out);
// An integer times the factor.
bool ReadScaled(const Key& key, const char* pName, float fFactor, float& out);

// Dynamic-capable keys: "ParticleSystemIsParamDynamic" first; true gives the
// carrier index read as unsigned, false gives index -1 and the static value.
bool ReadDynamic(const Key& key, const char* pName, DynamicInt& out);
bool ReadDynamicUnsigned(const Key& key, const char* pName, DynamicInt& out);
bool ReadDynamic(const Key& key, const char* pName, DynamicFloat& out);
bool ReadDynamic(const Key& key, const char* pName, DynamicVector& out);

} // namespace Script

} // namespace Vistra::Particles
