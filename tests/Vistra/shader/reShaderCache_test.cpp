// The shader cache over a pack on disk: sharing, storing and reloading
// blobs, the index and preload list, reloads, the error shader, and the
// write-back that never leaves a broken pack behind.
#include <gtest/gtest.h>

#include <thread>

#include "common/testDisk.h"
#include "Corvel/fs/fsMemBlock.h"
#include "Corvel/fs/fsPack.h"
#include "Corvel/fs/fsPool.h"
#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/shader/reShaderCache.h"
#include "common/testLogCapture.h"
#include "tests/Vistra/shader/reShaderFiles.h"
#include "tests/Vistra/shader/reShaderFixture.h"

using namespace Vistra;
using Corvel::RCPtr;
using Corvel::StrID;

namespace {

// Runs a shader cache against a scratch folder, closing and reopening it to see what survives on
// disk. Destroying the cache writes the pack and its index.txt back, so the tests reset m_pCache
// before they read or edit the pack. PutInPack and ReadFromPack then work on a memory copy of the
// pack file, while Get asks the open cache. Whether a shader was compiled or loaded shows in the
// log lines that ShowShaderLoading turns on, and GetLoadCount tells how many shaders the cache
// made.
std::string Source(const char* pColour)
{
  return std::string("param vec4 ColorModifier;\nglsl vertex { void vs() { gl_Position = vec4(0.0); } }\n"
                     "glsl fragment { void ps() { fx_Color0 = vec4(") +
         pColour + "); } }\ntechnique T { pass P { VertexProgram = vertex(vs); PixelProgram = fragment(ps); } }\n";
}

// The result of ParseShaderDefines is dropped, so a text that does not parse goes unreported here.
ShaderKey Key(const char* pText)
{
  ShaderKey key;
  ParseShaderDefines(pText, key);
  return key;
}

class ShaderCacheTest : public ShaderDeviceTest, public ShaderDiskRoot
{
protected:
  void SetUp() override
  {
    ShaderDeviceTest::SetUp();
    Mount();
    // These variables outlive the fixture, so TearDown puts them back for the tests that follow.
    Pelgin::Var::vistra::ExpDeferredLighting.Set(0);
    WriteFile("shaders/vistra/a.fx", Source("1.0"));
    WriteFile("shaders/vistra/b.fx", Source("0.5"));
    WriteFile("shaders/vistra/ErrorShader.fx", Source("1.0, 0.0, 1.0, 1.0"));
  }
  void TearDown() override
  {
    // The cache goes first: its destruction writes the pack, which needs the mounted disk, and its
    // shaders hold effects of the device released last.
    m_pCache.reset();
    Pelgin::Var::vistra::ExpDeferredLighting.Set(1);
    Pelgin::Var::vistra::ForceGlossMapsOff.Set(0);
    Pelgin::Var::vistra::ShowShaderLoading.Set(0);
    Unmount();
    ShaderDeviceTest::TearDown();
  }
  // Mode 0 ignores the preload list, mode 1 loads all of it inside Open, and mode 2 leaves it to
  // PreloadStep.
  IShaderCache& OpenCache(int nMode = 2)
  {
    // The assignment destroys a cache that is still open, and so writes its pack, before the new
    // one opens the same path.
    m_pCache = CreateShaderCache();
    m_pCache->Open("cache/shaders.qpk", nMode);
    return *m_pCache;
  }
  // With bCreate false this is a pure lookup: it returns null for a shader the cache does not hold
  // yet.
  RCPtr<Shader> Get(const char* pName, const char* pKey = "", bool bCreate = true)
  {
    RCPtr<Shader> p;
    m_pCache->GetShader(p, StrID(pName), Key(pKey), bCreate);
    return p;
  }
  // Writes files into the cache pack on disk (made when missing).
  void PutInPack(const std::vector<std::pair<std::string, std::string>>& files)
  {
    // The ASSERT macros return from this helper only, so a failure in here is recorded but the
    // calling test runs on.
    RCPtr<Corvel::IBlock> memory, file;
    Corvel::CreateMemBlock(memory, 1 << 20);
    RCPtr<Corvel::IPool> pool;
    std::filesystem::path path = m_Dir / "cache/shaders.qpk";
    if (std::filesystem::exists(path))
    {
      // An existing pack is read in first, so files not named in the call keep their contents.
      std::string bytes = Corvel::Test::ReadDisk(path);
      memory->SetSize(uint32_t(bytes.size()));
      memory->Write(0, bytes.data(), uint32_t(bytes.size()));
      ASSERT_EQ(Corvel::OpenBlockPool(pool, memory), nullptr);
    }
    else
      ASSERT_EQ(Corvel::CreateBlockPool(pool, memory), nullptr);
    RCPtr<Corvel::IFileSystem> pack = Corvel::CreatePackFS(pool);
    for (const auto& [name, text] : files)
    {
      ASSERT_EQ(pack->Open(file, name.c_str(),
                           Corvel::FS::OPEN_READ | Corvel::FS::OPEN_WRITE | Corvel::FS::OPEN_CREATE |
                             Corvel::FS::OPEN_TRUNCATE),
                nullptr);
      // An empty text leaves a file of zero bytes that is still listed in the pack.
      file->SetSize(uint32_t(text.size()));
      file->Write(0, text.data(), uint32_t(text.size()));
      file = nullptr;
    }
    // Flush, then the release of pack and pool, come before the copy, so that nothing they still
    // hold is missing from the memory block.
    pack->Flush();
    pack = nullptr;
    pool = nullptr;
    std::string bytes(memory->GetSize(), '\0');
    memory->Read(0, bytes.data(), uint32_t(bytes.size()));
    std::filesystem::create_directories(path.parent_path());
    // The unnamed stream closes at the end of the statement, so the file is complete before a
    // cache opens it.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  }
  // The files of the pack on disk by name (name -> bytes).
  std::string ReadFromPack(const char* pName)
  {
    RCPtr<Corvel::IBlock> memory, file;
    Corvel::CreateMemBlock(memory, 1 << 20);
    std::string bytes = Corvel::Test::ReadDisk(m_Dir / "cache/shaders.qpk");
    memory->SetSize(uint32_t(bytes.size()));
    memory->Write(0, bytes.data(), uint32_t(bytes.size()));
    RCPtr<Corvel::IPool> pool;
    // Opening returns null on success, so the branch is the failure. The marker texts make a
    // comparison in the test fail with a readable value.
    if (Corvel::OpenBlockPool(pool, memory))
      return "<no pool>";
    RCPtr<Corvel::IFileSystem> pack = Corvel::CreatePackFS(pool);
    if (pack->Open(file, pName, Corvel::FS::OPEN_READ))
      return "<missing>";
    std::string text(file->GetSize(), '\0');
    file->Read(0, text.data(), uint32_t(text.size()));
    return text;
  }

  std::unique_ptr<IShaderCache> m_pCache;
};

TEST_F(ShaderCacheTest, SameFileAndKeyShareOneShaderAndEqualBlobsOneEffect)
{
  OpenCache();
  RCPtr<Shader> a = Get("shaders/vistra/a.fx", "|DIFFUSEMAP");
  ASSERT_TRUE(a->HasEffect());
  EXPECT_EQ(Get("shaders/vistra/a.fx", "|DIFFUSEMAP").Get(), a.Get());
  EXPECT_NE(Get("shaders/vistra/a.fx").Get(), a.Get());
  // Three requests but two loads: the repeated |DIFFUSEMAP was shared, and the empty key made a
  // shader of its own.
  EXPECT_EQ(m_pCache->GetLoadCount(), 2u);
  EXPECT_EQ(a->GetFallbackName(), StrID("shaders/vistra/ErrorShader.fx"));
}

TEST_F(ShaderCacheTest, SecondRunLoadsFromThePack)
{
  Pelgin::Var::vistra::ShowShaderLoading.Set(1);
  {
    Corvel::Test::ScopedLogCapture log;
    OpenCache();
    Get("shaders/vistra/a.fx", "|DIFFUSEMAP");
    // The reset stays inside the scope so that the pack is written before the second run opens it.
    m_pCache.reset();
    EXPECT_EQ(log.Count("  compile a.fx|DIFFUSEMAP"), 1u);
  }
  std::string index = ReadFromPack("index.txt");
  EXPECT_EQ(index.find("[b]"), 0u) << index; // sorted: binaries first
  // A source line maps the path with its defines, left of the equals sign, to what identifies its
  // binary.
  EXPECT_NE(index.find("[s]shaders/vistra/a.fx|DIFFUSEMAP="), std::string::npos) << index;

  Corvel::Test::ScopedLogCapture log;
  OpenCache();
  RCPtr<Shader> a = Get("shaders/vistra/a.fx", "|DIFFUSEMAP");
  EXPECT_TRUE(a->HasEffect());
  // The captured log is new, so no compile line here means the blob came from the pack.
  EXPECT_EQ(log.Count("  compile"), 0u);
  EXPECT_EQ(log.Count("  load a.fx|DIFFUSEMAP"), 1u);
}

TEST_F(ShaderCacheTest, MissingOrStaleBinariesAreCompiledOnceAgain)
{
  OpenCache();
  Get("shaders/vistra/a.fx");
  m_pCache.reset();
  std::string index = ReadFromPack("index.txt");
  // Binaries sort first, so the first equals sign is on a [b] line, and the 32 characters after it
  // name the blob's file in the pack.
  std::string binary = index.substr(index.find('=') + 1, 32);
  std::string blob = ReadFromPack(binary.c_str());
  ASSERT_EQ(blob.compare(0, 4, "VFXB"), 0);

  // A blob of another compiler version counts as missing.
  std::string stale = blob;
  // Byte 8 lies behind the four-byte VFXB mark, which stays intact, so the blob is refused for its
  // version and not for its mark.
  stale[8] = char(stale[8] + 1);
  PutInPack({{binary, stale}});
  {
    Corvel::Test::ScopedLogCapture log;
    OpenCache();
    EXPECT_TRUE(Get("shaders/vistra/a.fx")->HasEffect());
    // The refusal is logged once, yet Get still returns an effect, because the source is compiled
    // instead.
    EXPECT_EQ(log.Count("Failed to load shaders/vistra/a.fx ("), 1u);
    m_pCache.reset();
  }
  // Compiling the unchanged source gives the same bytes, stored again under the same name over the
  // stale ones.
  EXPECT_EQ(ReadFromPack(binary.c_str()), blob);

  // A listed binary missing from the pack is compiled and stored again.
  PutInPack({{binary, ""}});
  OpenCache();
  EXPECT_TRUE(Get("shaders/vistra/a.fx")->HasEffect());
  m_pCache.reset();
  EXPECT_EQ(ReadFromPack(binary.c_str()), blob);
}

TEST_F(ShaderCacheTest, IndexWithCrLfLinesRecompiles)
{
  OpenCache();
  Get("shaders/vistra/a.fx");
  m_pCache.reset();
  std::string index = ReadFromPack("index.txt"), crlf;
  for (char c : index)
    crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  // The index must keep bare line feeds: with carriage returns its entries are not used, which
  // costs a compile but no failure. The preload list, by contrast, accepts both line ends.
  PutInPack({{"index.txt", crlf}});
  Pelgin::Var::vistra::ShowShaderLoading.Set(1);
  Corvel::Test::ScopedLogCapture log;
  OpenCache();
  EXPECT_TRUE(Get("shaders/vistra/a.fx")->HasEffect());
  EXPECT_EQ(log.Count("  compile a.fx"), 1u);
}

TEST_F(ShaderCacheTest, PreloadListUsesItsKeysAsWritten)
{
  PutInPack({{"shaders.lst", "shaders/vistra/a.fx|DIFFUSEMAP\r\n\r\nshaders/vistra/b.fx\nshaders/vistra/a.fx|GLOSSMAP\n"}});
  Pelgin::Var::vistra::ForceGlossMapsOff.Set(1);
  OpenCache(0);
  EXPECT_FALSE(m_pCache->PreloadStep()); // mode 0 read no list
  OpenCache(2);
  EXPECT_EQ(m_pCache->GetLoadCount(), 0u);
  EXPECT_TRUE(m_pCache->PreloadStep());
  // The blank line is skipped, which leaves three entries. The first step loads two and returns
  // true because one remains; the second loads the last and returns false.
  EXPECT_EQ(m_pCache->GetLoadCount(), 2u);
  EXPECT_FALSE(m_pCache->PreloadStep());
  EXPECT_EQ(m_pCache->GetLoadCount(), 3u);
  // The gloss-map define stayed in the listed key, although requests drop it.
  Pelgin::Var::vistra::ForceGlossMapsOff.Set(0);
  // The variable had to be cleared first, or the request itself would lose GLOSSMAP and look for
  // another key.
  EXPECT_TRUE(Get("shaders/vistra/a.fx", "|GLOSSMAP", false));
  EXPECT_TRUE(Get("shaders/vistra/a.fx", "|DIFFUSEMAP", false));
  EXPECT_FALSE(Get("shaders/vistra/a.fx", "|NORMALMAP", false));

  OpenCache(1);
  // Mode 1 has loaded all three entries by the time Open returns, with no step called.
  EXPECT_EQ(m_pCache->GetLoadCount(), 3u);
}

TEST_F(ShaderCacheTest, ReloadsRecompileTheSameShaderObjects)
{
  OpenCache();
  RCPtr<Shader> a = Get("shaders/vistra/a.fx"), b = Get("shaders/vistra/b.fx");
  int32_t nCount = -1, nMs = -7;
  m_pCache->ProcessReloads(nCount, nMs);
  EXPECT_EQ(nCount, 0);
  // With nothing queued the count is set to 0 but the time is left untouched, so the caller's -7
  // survives.
  EXPECT_EQ(nMs, -7);

  // Held, so that the new effect cannot be made where the old one was.
  vd3d::ID3DXEffect* pOld = a->GetEffect();
  pOld->AddRef();
  WriteFile("shaders/vistra/a.fx", Source("0.25"));
  // The request is spelled with other capitals than the loaded name and still finds it.
  m_pCache->RequestReload("Shaders/Vistra/A.fx");
  m_pCache->ProcessReloads(nCount, nMs);
  EXPECT_EQ(nCount, 1);
  EXPECT_TRUE(a->HasEffect());
  // The Shader object stays and only its effect is replaced, so holders of the shader get the new
  // effect without asking again.
  EXPECT_NE(a->GetEffect(), pOld);
  pOld->Release();
  EXPECT_EQ(Get("shaders/vistra/a.fx").Get(), a.Get());

  m_pCache->RequestReloadAll();
  m_pCache->RequestReload("shaders/vistra/a.fx");
  m_pCache->ProcessReloads(nCount, nMs);
  // Shader a was asked for twice, by the full reload and by name, but counts once: a and b make 2.
  EXPECT_EQ(nCount, 2);
  m_pCache->ProcessReloads(nCount, nMs);
  EXPECT_EQ(nCount, 0);
}

TEST_F(ShaderCacheTest, BrokenSourcesFallBackToTheErrorShader)
{
  WriteFile("shaders/vistra/broken.fx", "nonsense");
  OpenCache();
  RCPtr<Shader> broken = Get("shaders/vistra/broken.fx", "|DIFFUSEMAP");
  ASSERT_TRUE(broken->HasEffect());
  // The broken shader shares the error shader's effect but keeps its own name and key.
  EXPECT_EQ(broken->GetEffect(), Get("shaders/vistra/ErrorShader.fx")->GetEffect());
  EXPECT_EQ(broken->GetName(), StrID("shaders/vistra/broken.fx"));
  EXPECT_EQ(broken->GetKey(), Key("|DIFFUSEMAP"));

  // Without an error shader the shader stays empty, cached and harmless.
  m_pCache->SetErrorShaderName(StrID("shaders/vistra/none.fx"));
  RCPtr<Shader> missing = Get("shaders/vistra/missing.fx");
  m_pCache->SetErrorShaderName(StrID("shaders/vistra/ErrorShader.fx"));
  ASSERT_TRUE(missing);
  EXPECT_FALSE(missing->HasEffect());
  // The failure is cached too: although the error shader is back, the same empty object is
  // returned.
  EXPECT_EQ(Get("shaders/vistra/missing.fx").Get(), missing.Get());
}

TEST_F(ShaderCacheTest, OffTheRenderThreadNothingIsCreated)
{
  OpenCache();
  RCPtr<Shader> a = Get("shaders/vistra/a.fx");
  RCPtr<Shader> found, fresh;
  std::thread([&] {
    m_pCache->GetShader(found, StrID("shaders/vistra/a.fx"), ShaderKey(), true);
    m_pCache->GetShader(fresh, StrID("shaders/vistra/b.fx"), ShaderKey(), true);
  }).join();
  // An existing shader is found from another thread, while the missing one stays null even though
  // creation was asked for.
  EXPECT_EQ(found.Get(), a.Get());
  EXPECT_FALSE(fresh);
}

TEST_F(ShaderCacheTest, FailedWriteBackKeepsTheOldPack)
{
  OpenCache();
  Get("shaders/vistra/a.fx");
  m_pCache.reset();
  std::string index = ReadFromPack("index.txt");
  // The temporary file cannot be made: the pack on disk stays as it was.
  std::filesystem::create_directories(m_Dir / "cache/shaders.qpk.tmp/x");
  // The folder in the temporary file's place is not empty, so it can be neither opened as a file
  // nor removed by a plain delete.
  OpenCache();
  Get("shaders/vistra/b.fx");
  m_pCache.reset();
  EXPECT_EQ(ReadFromPack("index.txt"), index);
  std::filesystem::remove_all(m_Dir / "cache/shaders.qpk.tmp");
  OpenCache();
  Get("shaders/vistra/b.fx");
  m_pCache.reset();
  EXPECT_NE(ReadFromPack("index.txt"), index);
  // After a successful write the temporary file is gone.
  EXPECT_FALSE(std::filesystem::exists(m_Dir / "cache/shaders.qpk.tmp"));
}

TEST_F(ShaderCacheTest, DamagedPackAndIndexLinesAreSurvived)
{
  // A pack that is no pack: the cache runs without one and leaves the file alone.
  WriteFile("cache/shaders.qpk", std::string(3000, 'x'));
  OpenCache();
  EXPECT_TRUE(Get("shaders/vistra/a.fx")->HasEffect());
  m_pCache.reset();
  EXPECT_EQ(Corvel::Test::ReadDisk(m_Dir / "cache/shaders.qpk"), std::string(3000, 'x'));
  // The damaged file has to go, or the next cache would again run without a pack and store
  // nothing.
  std::filesystem::remove(m_Dir / "cache/shaders.qpk");

  // Index lines that do not parse are skipped; the good one is used.
  OpenCache();
  Get("shaders/vistra/a.fx", "|DIFFUSEMAP");
  m_pCache.reset();
  std::string index = ReadFromPack("index.txt");
  PutInPack({{"index.txt", "[s\n[x]a=b\n[s]no-bar=1\n[b]\n=\n[s]" + std::string(5000, '|') + "=y\n" + index},
             {"shaders.lst", std::string(3000, 'q') + "|DIFFUSEMAP\n|\n\r\n"}});
  Pelgin::Var::vistra::ShowShaderLoading.Set(1);
  Corvel::Test::ScopedLogCapture log;
  // Mode 1 walks the damaged preload list during Open, so both damaged files are read before the
  // request.
  OpenCache(1);
  EXPECT_TRUE(Get("shaders/vistra/a.fx", "|DIFFUSEMAP")->HasEffect());
  EXPECT_EQ(log.Count("  compile a.fx"), 0u);
  // The good index lines come after the bad ones, so a load without a compile proves that reading
  // went on past them.
  EXPECT_EQ(log.Count("  load a.fx|DIFFUSEMAP"), 1u);
}

} // namespace
