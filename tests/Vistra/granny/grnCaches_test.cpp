// The mesh and animation caches over single model files, the packed
// registries' lookups, shutdown with held meshes and the statistics.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "Corvel/fs/fsDispatch.h"
#include "Corvel/fs/fsFacade.h"
#include "Corvel/fs/fsTrans.h"
#include "Corvel/fs/fsWinFS.h"
#include "Vistra/granny/grnCaches.h"
#include "Vistra/granny/grnMesh.h"
#include "common/testDisk.h"
#include "common/testLogCapture.h"
#include "common/testPackedAssets.h"

using namespace Vistra;
using namespace Vistra::Test;

// Model files on a disk folder mounted as the root, the caches started.
struct CacheFixture : ::testing::Test
{
  std::filesystem::path dir;
  std::unique_ptr<Corvel::Test::ScopedLogCapture> log;
  CountingVertexPool vertexPool;
  CountingIndexPool indexPool;

  // The caches start last and, in TearDown, stop first, so they run only while the file system is
  // mounted and the two pools exist. The log capture begins just before them, so messages from
  // their start are kept as well.
  void SetUp() override
  {
    dir = Corvel::Test::FreshTestFolder("caches_");
    Corvel::RCPtr<Corvel::IFileSystem> disk;
    Corvel::CreateWinFS(disk);
    Corvel::RCPtr<Corvel::IDispatchFS> root = Corvel::CreateDispatchFS();
    // The slash closes the folder name, so that a relative name such as models/rock.m.gr2 joins on
    // to it as a path inside dir.
    root->Mount(Corvel::CreateTransFS((dir.string() + "/").c_str(), disk), "");
    Corvel::FS::ClearDecoders();
    Corvel::FS::Init(root.Get());
    log = std::make_unique<Corvel::Test::ScopedLogCapture>();
    InitGrannyCaches(&vertexPool, &indexPool, 0);
  }
  void TearDown() override
  {
    // The log is dropped after the caches, so whatever their shutdown writes still lands in the
    // capture. The folder goes last, once the file system is done with it.
    DoneGrannyCaches();
    log.reset();
    Corvel::FS::Done();
    std::filesystem::remove_all(dir);
  }
  void WriteModel(const std::string& rel, int nSubs)
  {
    std::vector<uint8_t> bytes = vmdl::Build::WriteImage(SingleModelFile(rel, nSubs));
    // The string is built from an iterator range and not from a C string, so zero bytes inside the
    // image do not cut it short.
    Corvel::Test::WriteDisk(dir / rel, std::string(bytes.begin(), bytes.end()));
  }
};

TEST_F(CacheFixture, RequestsShareOneLoadAndFailuresAreRetried)
{
  WriteModel("models/rock.m.gr2", 1);
  Corvel::RCPtr<IMesh> a, b;
  ASSERT_TRUE(GetMeshCache()->Get("models/rock.m.gr2", a));
  // The count is read here and not assumed, because the cache holds a reference of its own. What
  // the test pins down is the step of one for each further request.
  int32_t nAfterFirst = a->GetRefCount();
  ASSERT_TRUE(GetMeshCache()->Get("models/rock.m.gr2", b));
  EXPECT_EQ(a.Get(), b.Get());
  EXPECT_EQ(a->GetRefCount(), nAfterFirst + 1);
  EXPECT_EQ(GetMeshCache()->GetLoadCount(), 1);

  Corvel::RCPtr<IMesh> late;
  // The file does not exist yet, so this request fails. The same name must load once the file is
  // written, which means a failure may not leave an entry behind.
  EXPECT_FALSE(GetMeshCache()->Get("models/late.m.gr2", late));
  EXPECT_FALSE(IsMeshAvailable("models/late.m.gr2"));
  WriteModel("models/late.m.gr2", 1);
  EXPECT_TRUE(GetMeshCache()->Get("models/late.m.gr2", late)) << "a failed name is tried again";
}

TEST_F(CacheFixture, DepthCompanionsComeFromTheSameCache)
{
  WriteModel("models/tree.m.gr2", 2);
  WriteModel("models/tree.depth.m.gr2", 2);
  Corvel::RCPtr<IMesh> tree;
  ASSERT_TRUE(GetMeshCache()->Get("models/tree.m.gr2", tree));
  // Loading the tree alone brought in the companion, found by its name. Both files have two
  // sub-meshes, since a companion with another count is turned down.
  GrannyMesh* pDepth = static_cast<GrannyMesh*>(tree.Get())->GetDepthMesh();
  ASSERT_NE(pDepth, nullptr);
  EXPECT_TRUE(GetMeshCache()->Contains("models/tree.depth.m.gr2"));
  // The tree's pointer to its companion adds no reference, so the companion's lifetime rests with
  // the cache.
  EXPECT_EQ(pDepth->GetRefCount(), 1) << "only the cache holds the companion";
}

TEST_F(CacheFixture, TheLastReleaseEvicts)
{
  WriteModel("models/rock.m.gr2", 1);
  Corvel::RCPtr<IMesh> a, b, stranger(new GrannyMesh);
  GetMeshCache()->Get("models/rock.m.gr2", a);
  GetMeshCache()->Get("models/rock.m.gr2", b);
  // After this b still holds the mesh, so the entry stays, though a is cleared. Releasing b leaves
  // the cache as the last holder and the entry goes.
  ReleaseMesh(a);
  EXPECT_EQ(a.Get(), nullptr);
  EXPECT_TRUE(IsMeshAvailable("models/rock.m.gr2"));
  ReleaseMesh(b);
  EXPECT_FALSE(IsMeshAvailable("models/rock.m.gr2"));
  ReleaseMesh(stranger);
  EXPECT_NE(stranger.Get(), nullptr) << "a mesh the cache does not hold is left alone";
}

TEST_F(CacheFixture, RegistryLookupsLowerCaseAndCacheLookupsDoNot)
{
  g_PackedMeshes.emplace(Corvel::StrID("units/worker.m.gr2").c_str(), new GrannyMesh);
  Corvel::RCPtr<IMesh> found;
  EXPECT_TRUE(FindPackedMesh("Units/Worker.m.gr2", found));
  EXPECT_NE(found.Get(), nullptr);
  // The name is tested as written, and the cache has no such entry. IsMeshAvailable still finds
  // it, so it must also ask the packed registry.
  EXPECT_FALSE(GetMeshCache()->Contains("Units/Worker.m.gr2"));
  EXPECT_TRUE(IsMeshAvailable("Units/Worker.m.gr2"));
}

TEST_F(CacheFixture, ShutdownReportsHeldMeshesAndStatisticsPrintBothLines)
{
  char text[512];
  GrannyStatsSender sender;
  EXPECT_EQ(sender.PrintStats(0, 1, 0, text, sizeof text), 0u);
  // The return value is the number of characters written, which gives the string its length. With
  // 0 as the third argument, as above, nothing is written.
  uint32_t n = sender.PrintStats(0, 1, 1, text, sizeof text);
  std::string stats(text, n);
  EXPECT_NE(stats.find("Granny: "), std::string::npos);
  // The pattern runs across the line break, so it matches only when a second statistics line
  // directly follows the first.
  EXPECT_NE(stats.find(" KB\nGranny: "), std::string::npos);
  EXPECT_NE(stats.find("max bones/model\n"), std::string::npos) << stats;

  WriteModel("models/rock.m.gr2", 1);
  Corvel::RCPtr<IMesh> held;
  ASSERT_TRUE(GetMeshCache()->Get("models/rock.m.gr2", held));
  DoneGrannyCaches();
  EXPECT_NE(log->Text().find("ResCache: object with ref count > 1"), std::string::npos);
  // The cache has given up its reference in spite of the complaint, and the mesh lives on through
  // held alone.
  EXPECT_EQ(held->GetRefCount(), 1);
  // The caches are started again so that the shutdown in TearDown has something to end.
  InitGrannyCaches(&vertexPool, &indexPool, 0);
}
