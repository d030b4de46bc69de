// The stand-in material source: one error set per name, kept for the run.
#include "Vistra/granny/grnMaterialSource.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>

namespace Vistra {

namespace {

class ErrorMaterialSource final : public IMaterialSource
{
public:
  MeshMaterialSet* GetSet(const char* pFile) override
  {
    std::lock_guard<std::mutex> lock(m_Lock);
    std::unique_ptr<MeshMaterialSet>& p = m_Sets[pFile ? pFile : ""];
    if (!p)
      p = NewErrorSet(pFile ? pFile : "");
    return p.get();
  }
  MeshMaterialSet* GetErrorSet() override { return GetSet("error material"); }
  void ReleaseSet(MeshMaterialSet*) override {}

private:
  static std::unique_ptr<MeshMaterialSet> NewErrorSet(const char* pName)
  {
    auto p = std::make_unique<MeshMaterialSet>();
    p->m_Name = pName;
    p->m_Entries.resize(1);
    return p;
  }
  std::mutex m_Lock;
  std::map<std::string, std::unique_ptr<MeshMaterialSet>> m_Sets;
};

// Set on the render thread at start and end; read by whoever loads render data.
std::atomic<IMaterialSource*> s_pSource{nullptr};

} // namespace

IMaterialSource& GetMaterialSource()
{
  static ErrorMaterialSource s_StandIn;
  IMaterialSource* p = s_pSource.load(std::memory_order_acquire);
  return p ? *p : s_StandIn;
}

void SetMaterialSource(IMaterialSource* pSource) { s_pSource.store(pSource, std::memory_order_release); }

} // namespace Vistra
