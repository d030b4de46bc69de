// A shader cache for tests that hand out their own effects: everything but
// GetShader answers "nothing here", and the load count is what the test says.
#pragma once

#include "Vistra/shader/reShaderCache.h"

namespace TestShaders {

class ShaderCacheStub : public Vistra::IShaderCache
{
public:
  void GetShaderByName(Corvel::RCPtr<Vistra::Shader>& out, Corvel::StrID) override { out = nullptr; }
  void RefreshGlobalKeyBits() override {}
  Corvel::StrID GetErrorShaderName() const override { return Corvel::StrID(); }
  void SetErrorShaderName(Corvel::StrID) override {}
  void RequestReload(const char*) override {}
  void RequestReloadAll() override {}
  void ProcessReloads(int32_t& nCount, int32_t&) override { nCount = 0; }
  void Reopen() override {}
  bool PreloadStep() override { return false; }
  uint32_t GetLoadCount() const override { return 2; }
  void Open(const char*, int32_t) override {}
};

} // namespace TestShaders
