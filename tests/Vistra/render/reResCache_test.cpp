// The resource cache: one load per name, shared references, and the report
// of entries still held elsewhere when the cache goes.
#include "Vistra/render/reResCache.h"

#include <gtest/gtest.h>

#include "common/testLogCapture.h"
#include "common/testCountOf.h"

namespace Vistra {
namespace {

struct Resource : public Corvel::CRefCounted
{
  explicit Resource(std::string n) : name(std::move(n)) {}
  std::string name;
};

// Loads any name but "missing"; counts its loads.
class CountingCache final : public ResCache<Resource>
{
public:
  bool Load(const char* pName, Corvel::RCPtr<Resource>& out, int32_t, int32_t) override
  {
    out.Reset();
    if (std::string(pName) == "missing")
      return false;
    ++nLoads;
    out = new Resource(pName);
    return true;
  }
  int nLoads = 0;
};

TEST(ResCache, RequestsShareOneLoadAndMissingFilesGiveNothing)
{
  CountingCache cache;
  Corvel::RCPtr<Resource> a, b, none;
  ASSERT_TRUE(cache.Get("meshes/tree.model", a));
  ASSERT_TRUE(cache.Get("meshes/tree.model", b));
  EXPECT_EQ(a.Get(), b.Get());
  EXPECT_EQ(cache.nLoads, 1);
  EXPECT_EQ(a->GetRefCount(), 3); // the cache's and two holders'
  EXPECT_FALSE(cache.Get("missing", none));
  EXPECT_EQ(none.Get(), nullptr);
  EXPECT_TRUE(cache.Get("Meshes/Tree.model", none)) << "names compare exactly";
  EXPECT_EQ(cache.nLoads, 2);
}

TEST(ResCache, DestroyingWithOutsideHoldersReportsEachOnce)
{
  Corvel::RCPtr<Resource> kept;
  std::string text;
  {
    Corvel::Test::ScopedLogCapture log;
    {
      CountingCache cache;
      Corvel::RCPtr<Resource> dropped;
      cache.Get("a", kept);
      cache.Get("b", dropped);
    }
    text = log.Text();
  }
  EXPECT_EQ(TestText::CountOf(text, "ResCache: object with ref count > 1"), 1u);
  EXPECT_EQ(kept->GetRefCount(), 1) << "the cache let its reference go";
}

} // namespace
} // namespace Vistra
