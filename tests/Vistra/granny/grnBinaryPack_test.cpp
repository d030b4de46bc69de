// The packed mesh and animation files: shared buffers, registries, several
// folders, and damaged streams refused without losing what loaded.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <thread>

#include "Corvel/core/crDebug.h"
#include "Corvel/fs/fsDispatch.h"
#include "Corvel/fs/fsFacade.h"
#include "Corvel/fs/fsTrans.h"
#include "Corvel/fs/fsWinFS.h"
#include "Vistra/device/vdCoreDevice.h"
#include "Vistra/device/vdTracingDevice.h"
#include "Vistra/granny/grnAnim.h"
#include "Vistra/granny/grnBinaryPack.h"
#include "Vistra/granny/grnCaches.h"
#include "Vistra/granny/grnMesh.h"
#include "Vistra/render/reBuffers.h"
#include "Vistra/render/reRenderDevice.h"
#include "common/testDisk.h"
#include "common/testLogCapture.h"
#include "common/testPackedAssets.h"
#include "common/testCountOf.h"

using namespace Vistra;
using namespace Vistra::Test;
using namespace Vistra::vd3d;

// A disk folder as the file-system root and a recording null device.
struct PackFixture : ::testing::Test
{
  std::filesystem::path dir;
  // The fixture holds this reference itself and gives it back in TearDown.
  TracingDevice* pTracer = nullptr;
  std::unique_ptr<Corvel::Test::ScopedLogCapture> log;

  std::string PackMessages() const { return log->Text(); }

  void SetUp() override
  {
    dir = Corvel::Test::FreshTestFolder("pack_");
    Corvel::RCPtr<Corvel::IFileSystem> disk;
    Corvel::CreateWinFS(disk);
    Corvel::RCPtr<Corvel::IDispatchFS> root = Corvel::CreateDispatchFS();
    root->Mount(Corvel::CreateTransFS((dir.string() + "/").c_str(), disk), "");
    Corvel::FS::ClearDecoders();
    Corvel::FS::Init(root.Get());
    DeviceConfig config;
    D3DPRESENT_PARAMETERS params;
    params.BackBufferWidth = params.BackBufferHeight = 16;
    auto* pInner = new NullDevice(config, params);
    pTracer = new TracingDevice(pInner, "test");
    // The tracer keeps the inner device alive with its own reference, so the one from new is
    // dropped here.
    pInner->Release();
    // The buffer classes share one static device, which must be set before any pack is loaded.
    VertexBuffer::SetDevice(pTracer);
    IndexBuffer::SetDevice(pTracer);
    // The failure mark is static as well and could be left over from an earlier test.
    RenderDevice::ClearResourceFailure();
    log = std::make_unique<Corvel::Test::ScopedLogCapture>();
  }
  void TearDown() override
  {
    // The packs go first: their shared buffers were made on the tracing device and must be
    // released while it exists.
    GrannyBinaryPack::Clear();
    log.reset();
    VertexBuffer::SetDevice(nullptr);
    IndexBuffer::SetDevice(nullptr);
    // Released after both buffer classes have let go of it, so no static pointer is left to a dead
    // device.
    pTracer->Release();
    // The file system is shut down before the folder under it is deleted.
    Corvel::FS::Done();
    std::filesystem::remove_all(dir);
  }
  // Overwrites what is there but deletes nothing: without bAnims an animations.bin from an earlier
  // call would stay.
  void WriteFolder(const std::string& rel, const PackedFolder& f, bool bAnims = true)
  {
    Corvel::Test::WriteDisk(dir / rel / "meshes.gr2.bin", f.meshes);
    Corvel::Test::WriteDisk(dir / rel / "meshes.vb.bin", f.vb);
    Corvel::Test::WriteDisk(dir / rel / "meshes.ib.bin", f.ib);
    if (bAnims)
      Corvel::Test::WriteDisk(dir / rel / "animations.bin", f.anims);
  }
  // Load on this thread, the records on a worker, then unlock.
  const char* LoadAll(const std::vector<std::string>& folders)
  {
    GrannyBinaryPack::Clear();
    const char* pLoad = GrannyBinaryPack::Load(folders);
    const char* pMeshes = nullptr;
    const char* pAnims = nullptr;
    // Runs even when Load has returned an error. Animations are read after the meshes and skipped
    // if those fail, so a mesh error leaves the animation registry empty.
    std::thread worker([&] {
      pMeshes = GrannyBinaryPack::LoadMeshes();
      if (!pMeshes)
        pAnims = GrannyBinaryPack::LoadAnimations();
    });
    // The worker writes into the locked buffers and the two result pointers, so it must be
    // finished before Unlock and before the results are read.
    worker.join();
    GrannyBinaryPack::Unlock();
    // Null means success; otherwise the earliest error in loading order is returned.
    return pLoad ? pLoad : pMeshes ? pMeshes : pAnims;
  }
  static GrannyMesh* Mesh(const char* pName) { return static_cast<GrannyMesh*>(GetPackedMesh(pName)); }
  // Looks in the map itself, without the lower-casing of GetPackedMesh, so an entry stored with
  // capitals can be reached.
  static IMesh* Stored(const char* pExactName)
  {
    auto it = g_PackedMeshes.find(Corvel::StrID(pExactName).c_str());
    return it == g_PackedMeshes.end() ? nullptr : it->second.Get();
  }
};

TEST_F(PackFixture, MeshesShareTwoManagedBuffersAndRegisterUnderLowerCasedLookups)
{
  PackedFolder f;
  // The lists give vertices and indices per submesh: 3 + 6 indices make the three triangles
  // checked below. The 3 or 0 after them separates the skinned worker from the static crate.
  f.AddMesh("units/worker.m.gr2", {5, 3}, {3, 6}, 3, 'w');
  f.AddMesh("units/crate.m.gr2", {7}, {9}, 0, 'c');
  f.AddAnim("idle.a.gr2,,walk.a.gr2");
  f.AddAnim("work.a.gr2");
  WriteFolder("", f);
  ASSERT_EQ(LoadAll({""}), nullptr);

  // Both buffers made once, MANAGED, as large as the files.
  const std::string& trace = pTracer->Text();
  EXPECT_NE(trace.find("CreateVertexBuffer vb1 " + std::to_string(f.vb.size())), std::string::npos) << trace;
  EXPECT_NE(trace.find("CreateIndexBuffer ib1 " + std::to_string(f.ib.size())), std::string::npos) << trace;
  // One mention for each buffer, so two meshes with three submeshes made no buffer of their own.
  EXPECT_EQ(TestText::CountOf(trace, "MANAGED"), 2u) << trace;
  // The worker filled the buffer; it is unlocked and reads back the file.
  void* pData = nullptr;
  ASSERT_EQ(GrannyBinaryPack::SharedVertexBuffer().GetDeviceBuffer()->Lock(0, 0, &pData, 0), S_OK);
  EXPECT_EQ(std::memcmp(pData, f.vb.data(), f.vb.size()), 0);
  GrannyBinaryPack::SharedVertexBuffer().GetDeviceBuffer()->Unlock();

  GrannyMesh* pWorker = Mesh("Units/Worker.m.gr2");
  GrannyMesh* pCrate = Mesh("units/crate.m.gr2");
  ASSERT_TRUE(pWorker && pCrate);
  EXPECT_FALSE(pWorker->IsStatic());
  EXPECT_TRUE(pCrate->IsStatic());
  // Every range starts on 32 bytes, one after the other.
  uint32_t uStride = GrannyVF_GetPackedStride(PlainFormat());
  // Adding 31 and clearing the low five bits rounds up to a multiple of 32: 100 bytes would take
  // 128.
  uint32_t uSecond = (5 * uStride + 31) & ~31u, uThird = uSecond + ((3 * uStride + 31) & ~31u);
  EXPECT_EQ(pWorker->GetSubMesh(0).uPackedVertexOffset, 0u);
  EXPECT_EQ(pWorker->GetSubMesh(1).uPackedVertexOffset, uSecond);
  EXPECT_EQ(pCrate->GetSubMesh(0).uPackedVertexOffset, uThird);
  // Runs of 3 and 6 indices each fit in 32 bytes, so the three ranges start at 0, 32 and 64.
  EXPECT_EQ(pWorker->GetSubMesh(1).uPackedIndexOffset, 32u);
  EXPECT_EQ(pCrate->GetSubMesh(0).uPackedIndexOffset, 64u);
  EXPECT_EQ(pWorker->GetTriangleCount(), 3);

  // "a,,b" stops at the empty name.
  EXPECT_NE(GetPackedRenderAnim("idle.a.gr2"), nullptr);
  EXPECT_EQ(GetPackedRenderAnim("walk.a.gr2"), nullptr);
  // The empty name ends the list of its own record; the next record is still registered, and found
  // in any case.
  EXPECT_NE(GetPackedRenderAnim("WORK.a.gr2"), nullptr);
  EXPECT_NE(PackMessages().find("GrannyBinaryPack :: LoadMeshes: "), std::string::npos);
}

// A later folder normally loses to the first one. It wins when its folder is an expansion and the
// mesh is one of the shared ones, told by the varnetide prefix; both names are matched ignoring
// case.
TEST_F(PackFixture, LaterFoldersKeepFirstMeshesButExpansionsReplaceSharedOnes)
{
  PackedFolder main, expansion, shouting, other;
  // Each folder gives its copy a different vertex count, so the count read at the end tells whose
  // copy was kept.
  main.AddMesh("varnetide/rock.m.gr2", {3}, {3});
  main.AddMesh("VarneTide/Tree.m.gr2", {3}, {3});
  main.AddMesh("units/hut.m.gr2", {3}, {3});
  expansion.AddMesh("varnetide/rock.m.gr2", {4}, {3});
  shouting.AddMesh("VarneTide/Tree.m.gr2", {5}, {3});
  other.AddMesh("units/hut.m.gr2", {6}, {3});
  // This folder is no expansion, so its 7 vertices must not displace the 4 from expansion1 even
  // under the shared prefix.
  other.AddMesh("varnetide/rock.m.gr2", {7}, {3});
  WriteFolder("", main);
  WriteFolder("dlc/binassets/expansion1", expansion);
  WriteFolder("dlc/binassets/EXPANSION2", shouting, false);
  WriteFolder("dlc/binassets/other", other, false);
  std::vector<std::string> folders = GrannyBinaryPack::FindFolders("");
  ASSERT_EQ(folders.size(), 4u);
  EXPECT_EQ(folders[0], "");
  // The folders are listed by hand because the outcome depends on their order, while FindFolders
  // is checked above just for its count and for the main folder coming first.
  ASSERT_EQ(LoadAll({"", "dlc/binassets/expansion1/", "dlc/binassets/EXPANSION2/", "dlc/binassets/other/"}), nullptr)
    << "folders without animations.bin are skipped";
  EXPECT_EQ(Mesh("varnetide/rock.m.gr2")->GetVertexCount(), 4);
  // The name is stored as written, capitals included, so it is looked up exactly.
  EXPECT_EQ(Stored("VarneTide/Tree.m.gr2")->GetVertexCount(), 5) << "either prefix may be in capitals";
  EXPECT_EQ(Mesh("units/hut.m.gr2")->GetVertexCount(), 3);
}

TEST_F(PackFixture, RepeatedAnimationNamesKeepTheFirst)
{
  PackedFolder f;
  f.AddAnim("idle.a.gr2", 0.5f);
  // The repeated name is passed over on its own: walk from the same record is still registered.
  // The duration, 500 or 900 ms, tells which idle was kept.
  f.AddAnim("walk.a.gr2,idle.a.gr2", 0.9f);
  WriteFolder("", f);
  ASSERT_EQ(LoadAll({""}), nullptr);
  EXPECT_EQ(TestText::CountOf(PackMessages(), "packed animation 'idle.a.gr2' already loaded!"), 1u);
  ASSERT_NE(GetPackedRenderAnim("walk.a.gr2"), nullptr);
  EXPECT_EQ(static_cast<GrannyAnim*>(GetPackedRenderAnim("idle.a.gr2"))->GetDuration(), 500);
}

TEST_F(PackFixture, WithoutVertexDataNoBuffersAreMadeAndAnimationsStillLoad)
{
  PackedFolder f;
  f.AddAnim("idle.a.gr2");
  WriteFolder("", f);
  // A folder without meshes is a valid pack, so no error is expected here.
  ASSERT_EQ(LoadAll({""}), nullptr);
  EXPECT_EQ(pTracer->Text().find("CreateVertexBuffer"), std::string::npos);
  EXPECT_TRUE(g_PackedMeshes.empty());
  EXPECT_NE(GetPackedRenderAnim("idle.a.gr2"), nullptr);
}

TEST_F(PackFixture, MissingAnimationsOfTheOnlyFolderAreAnError)
{
  PackedFolder f;
  f.AddMesh("a.m.gr2", {3}, {3});
  WriteFolder("", f, false);
  // In an additional folder a missing animations.bin is passed over, but here nothing else
  // supplies animations. The meshes were read before the error and stay.
  EXPECT_NE(LoadAll({""}), nullptr);
  EXPECT_NE(GetPackedMesh("a.m.gr2"), nullptr);
}

// Each file of the pack that is missing or damaged is named in the log
// with the cause, the mesh too once its record gave its name.
TEST_F(PackFixture, MissingOrDamagedFilesAreNamedInTheLog)
{
  struct Case
  {
    const char* pWhat;
    // A plain function pointer is enough, as the lambdas below capture nothing.
    void (*damage)(const std::filesystem::path& dir);
    const char* pLine;
  };
  const Case cases[] = {
    {"no mesh records", [](const std::filesystem::path& d) { std::filesystem::remove(d / "meshes.gr2.bin"); },
     "GrannyBinaryPack: meshes.gr2.bin not read: File Not Found"},
    {"no vertex data", [](const std::filesystem::path& d) { std::filesystem::remove(d / "meshes.vb.bin"); },
     "GrannyBinaryPack: meshes.vb.bin is missing or empty: no packed mesh is loaded"},
    {"no animations", [](const std::filesystem::path& d) { std::filesystem::remove(d / "animations.bin"); },
     "GrannyBinaryPack: animations.bin not read: File Not Found"},
    {"random bytes in a mesh record",
     [](const std::filesystem::path& d) {
       std::string bytes = Corvel::Test::ReadDisk(d / "meshes.gr2.bin");
       // The first 8 bytes stay, so the record's length still holds and the failure comes from its
       // contents. The name is lost with them, hence 'unnamed' in the expected line.
       for (size_t i = 8; i < bytes.size(); ++i)
         bytes[i] = char(i * 37 + 11);
       Corvel::Test::WriteDisk(d / "meshes.gr2.bin", bytes);
     },
     "mesh inplace load failed! (mesh 'unnamed', record 1 of meshes.gr2.bin: "},
    {"a mesh whose ranges leave the buffers",
     [](const std::filesystem::path& d) {
       // The record itself is intact and gives its name, but the three vertices need more than the
       // 32 bytes left.
       std::string vb = Corvel::Test::ReadDisk(d / "meshes.vb.bin");
       Corvel::Test::WriteDisk(d / "meshes.vb.bin", vb.substr(0, 32));
     },
     "mesh inplace load failed! (mesh 'only.m.gr2', record 1 of meshes.gr2.bin: its packed ranges run past"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pWhat);
    PackedFolder f;
    f.AddMesh("only.m.gr2", {3}, {3});
    f.AddAnim("idle.a.gr2");
    // Writes all four files anew, so damage from the previous case does not carry over.
    WriteFolder("", f);
    c.damage(dir);
    // The damage was done behind the file system's back, so it is made to look at the disk again
    // before loading.
    Corvel::Test::SeeDiskChanges();
    log.reset();  // one log at a time: closing one ends the log
    log = std::make_unique<Corvel::Test::ScopedLogCapture>();
    LoadAll({""});
    EXPECT_EQ(log->Count(c.pLine), 1u) << PackMessages();
  }
}

// Damaged packs: the error names the file, records before the damage stay.
TEST_F(PackFixture, DamagedStreamsStopWithTheRecordsSoFarKept)
{
  struct Case
  {
    const char* pWhat;
    void (*damage)(PackedFolder&);
    bool bFirstKept;
  };
  // The first case announces 0x40 = 64 bytes and supplies four, and the last ends inside the
  // four-byte length word. Both strings contain zero bytes, so their lengths are passed
  // explicitly. The odd index byte spoils the whole index file instead of one record, which is why
  // no mesh is kept there.
  const Case cases[] = {
    {"record runs past its file", [](PackedFolder& f) { f.meshes.append("\x40\0\0\0abcd", 8); }, true},
    {"vertex range past the buffer", [](PackedFolder& f) {
       // The buffer is cut 32 bytes after the first mesh's data, so that mesh stays whole while
       // the 40 vertices of the second run past the end.
       size_t uKeep = f.vb.size();
       f.AddMesh("big.m.gr2", {40}, {3});
       f.vb.resize(uKeep + 32);
     }, true},
    {"odd index total", [](PackedFolder& f) { f.ib.push_back('\0'); }, false},
    {"short length word", [](PackedFolder& f) { f.meshes.append("\x01\0", 2); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pWhat);
    PackedFolder f;
    f.AddMesh("first.m.gr2", {3}, {3});
    c.damage(f);
    f.AddAnim("idle.a.gr2");
    WriteFolder("", f);
    log.reset();  // one log at a time: closing one ends the log
    log = std::make_unique<Corvel::Test::ScopedLogCapture>();
    LoadAll({""});
    EXPECT_EQ(GetPackedMesh("first.m.gr2") != nullptr, c.bFirstKept);
    // Checked in each case, though one alone adds this mesh: a record whose range does not fit
    // must not be registered.
    EXPECT_EQ(GetPackedMesh("big.m.gr2"), nullptr);
    if (c.bFirstKept && std::string(c.pWhat) != "vertex range past the buffer") {
      EXPECT_NE(PackMessages().find("meshes.gr2.bin"), std::string::npos) << PackMessages();
    }
  }
}

// Damaged bytes anywhere in the four files: every load ends in an error or
// in usable entries, never in a read outside the data (the sanitizers watch).
TEST_F(PackFixture, MutatedPacksNeverReadOutsideTheirData)
{
  PackedFolder f;
  f.AddMesh("units/worker.m.gr2", {5, 3}, {3, 6}, 3);
  f.AddMesh("units/crate.m.gr2", {7}, {9});
  f.AddAnim("idle.a.gr2,walk.a.gr2");
  f.AddAnim("work.a.gr2");
  // A fixed seed makes every run repeat the same damage, so a failure can be reproduced.
  uint32_t uSeed = 12345;
  auto next = [&] { return uSeed = uSeed * 1664525u + 1013904223u; };
  for (int nRun = 0; nRun < 150; ++nRun) {
    // Each run damages a fresh copy, so the changes do not pile up.
    PackedFolder m = f;
    std::string* files[] = {&m.meshes, &m.anims, &m.vb, &m.ib};
    std::string& target = *files[next() % 4];
    switch (next() % 3) {
    case 0:  // flip bytes
      // An empty file is left alone, as the remainder by its size would divide by zero.
      for (int k = 0; k < 4 && !target.empty(); ++k)
        target[next() % target.size()] = char(next());
      break;
    case 1:  // cut the file
      // The new size is at least one byte smaller, and may be zero.
      target.resize(target.empty() ? 0 : next() % target.size());
      break;
    default:  // a large word where a length or count may be
      if (target.size() >= 4) {
        // The top bit makes the word at least 2^31, or negative when read as signed.
        uint32_t uWord = next() | 0x80000000u;
        // Rounded down to a multiple of 4 with room for the word: in 10 bytes the offset is 0 or
        // 4.
        std::memcpy(&target[(next() % (target.size() - 3)) & ~size_t(3)], &uWord, 4);
      }
    }
    WriteFolder("", m);
    // The result is ignored, since an error is as acceptable as a load; what counts is that the
    // entries left can be used.
    LoadAll({""});
    for (auto& [pName, mesh] : g_PackedMeshes)
      EXPECT_GE(mesh->GetVertexCount(), 0) << pName;
    // Asking for root motion makes each surviving animation read its curves, so a bad pointer
    // inside it would be followed here.
    for (auto& [pName, anim] : g_PackedRenderAnims) {
      Corvel::Point motion;
      anim->GetRootMotion(motion, 0, 300);
    }
  }
}
