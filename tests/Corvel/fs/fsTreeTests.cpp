// Mount dispatcher, union, path translator and the facade over fake file systems.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Corvel/core/crStrID.h"
#include "Corvel/fs/fsDispatch.h"
#include "Corvel/fs/fsFacade.h"
#include "Corvel/fs/fsMemBlock.h"
#include "Corvel/fs/fsMulti.h"
#include "Corvel/fs/fsTrans.h"
#include "fsFakeFS.h"

using namespace Corvel;
using FsTest::CFakeFS;

namespace {

// Turns a null error text into an empty string, since a std::string must not be built from null.
std::string TreeErrorText()
{
  const char* p = GetThreadErrorText();
  return p ? p : "";
}

// Uses EXPECT because the ASSERT macros return without a value and so do not compile in a function
// that returns a string.
std::string TreeContents(IBlock* pBlock)
{
  std::string s(pBlock->GetSize(), '\0');
  EXPECT_EQ(pBlock->Read(0, s.data(), uint32_t(s.size())), nullptr);
  return s;
}

// Walks the listing and collects full paths, or bare names when bPaths is false. The loop also
// tests e itself, because a failed EXPECT does not stop the function and e may still be null.
std::vector<std::string> List(IFileSystem* pFS, const char* pFolder, bool bPaths = true)
{
  RCPtr<FS::IEnum> e;
  EXPECT_EQ(pFS->FindFirst(e, pFolder), nullptr);
  std::vector<std::string> out;
  for (; e && e->IsValid(); e->Next())
    out.push_back(bPaths ? e->GetPath() : e->GetName());
  return out;
}

// Three fakes at nested mount points. f1 sits at the empty prefix and takes whatever the other two
// do not match; its PacksX folder shares its first letters with the Packs mount without belonging
// to it.
struct Routing : ::testing::Test
{
  void SetUp() override
  {
    f1 = new CFakeFS;
    f2 = new CFakeFS;
    f3 = new CFakeFS;
    root = CreateDispatchFS();
    root->Mount(f1.Get(), "");
    root->Mount(f2.Get(), "Packs");
    root->Mount(f3.Get(), "Packs/Boot");
    f1->AddFile("PacksX/y", "f1");
    f2->AddFile("other", "f2");
    f3->AddFile("x.qpk", "f3");
  }
  RCPtr<CFakeFS> f1, f2, f3;
  RCPtr<IDispatchFS> root;
};

} // namespace

TEST_F(Routing, LongestMountPrefixWins)
{
  RCPtr<IBlock> block;
  // All three mounts match this path. The longest one gets it, and its file system sees the path
  // without the mount prefix.
  ASSERT_EQ(root->Open(block, "Packs/Boot/x.qpk", FS::OPEN_READ), nullptr);
  EXPECT_EQ(f3->m_LastPath, "x.qpk");
  // Mount names are matched without regard to case.
  ASSERT_EQ(root->Open(block, "packs/other", FS::OPEN_READ), nullptr);
  EXPECT_EQ(f2->m_LastPath, "other");
  // A prefix has to end at a component boundary, so Packs does not match PacksX and the whole path
  // goes to f1.
  ASSERT_EQ(root->Open(block, "PacksX/y", FS::OPEN_READ), nullptr);
  EXPECT_EQ(f1->m_LastPath, "PacksX/y");
  EXPECT_EQ(TreeContents(block), "f1");

  // A mount point behaves as a folder of its own: it exists and has the directory attribute, but
  // it cannot be opened, deleted or created.
  EXPECT_TRUE(root->Exists("Packs"));
  uint32_t uAttributes = 0;
  ASSERT_EQ(root->GetAttributes(uAttributes, "Packs"), nullptr);
  EXPECT_EQ(uAttributes, FS::ATTR_DIRECTORY);
  EXPECT_EQ(root->Open(block, "Packs", FS::OPEN_READ), Err::FileNotFound);
  EXPECT_EQ(root->Delete("Packs"), Err::FileNotFound);
  EXPECT_EQ(root->CreateDirectory("Packs/Boot"), Err::AccessDenied);
  // The second argument holds the attributes to set and the third those to clear. Clearing
  // read-only on a mount point is accepted, setting it is refused.
  EXPECT_EQ(root->SetAttributes("Packs", 0, FS::ATTR_READONLY), nullptr);
  EXPECT_EQ(root->SetAttributes("Packs", FS::ATTR_READONLY, 0), Err::AccessDenied);
}

TEST_F(Routing, UnmatchedPathsAndUnmount)
{
  // This dispatcher has no mount at the empty prefix, so a path outside Maps reaches no file
  // system at all.
  RCPtr<IDispatchFS> d = CreateDispatchFS();
  d->Mount(f1.Get(), "Maps");
  RCPtr<IBlock> block;
  EXPECT_EQ(d->Open(block, "Other/x", FS::OPEN_READ), Err::PathNotFound);
  EXPECT_FALSE(d->Exists("Other/x"));
  EXPECT_EQ(d->GetFileSize("Other/x"), 0u);
  // Unmounting needs the whole mount name, in any case: Map is not enough for Maps, while MAPS is.
  EXPECT_EQ(d->Unmount("Map"), Err::PathNotFound);
  EXPECT_NE(TreeErrorText().find("can't unregister FS: Map"), std::string::npos);
  EXPECT_EQ(d->Unmount("MAPS"), nullptr);
  EXPECT_FALSE(d->Exists("Maps"));
}

TEST_F(Routing, EarliestOfEqualMountsServesUntilUnmounted)
{
  RCPtr<CFakeFS> later = new CFakeFS;
  later->AddFile("x.qpk", "later");
  root->Mount(later.Get(), "Packs/Boot");
  RCPtr<IBlock> block;
  ASSERT_EQ(root->Open(block, "Packs/Boot/x.qpk", FS::OPEN_READ), nullptr);
  EXPECT_EQ(TreeContents(block), "f3");
  // Unmount takes away the earliest of the equal mounts, the same one that was serving, and so
  // uncovers the later one.
  ASSERT_EQ(root->Unmount("Packs/Boot"), nullptr);
  ASSERT_EQ(root->Open(block, "Packs/Boot/x.qpk", FS::OPEN_READ), nullptr);
  EXPECT_EQ(TreeContents(block), "later");
}

TEST_F(Routing, RenameStaysInsideOneFileSystem)
{
  root->Mount(f1.Get(), "Maps");
  // Packs/a belongs to f2 and Maps/b to f1, so the rename would cross file systems.
  EXPECT_EQ(root->Rename("Packs/a", "Maps/b"), Err::RenameCrossFSs);
  EXPECT_EQ(root->Rename("Packs", "Packs/b"), Err::PathNotFound);
  // The two paths go through different mounts, Maps and the empty prefix, but lead to the same
  // object. The check compares file systems and not mounts, and each name loses its own mount
  // prefix.
  ASSERT_EQ(root->Rename("Maps/a", "PacksX/b"), nullptr);  // one object mounted twice
  EXPECT_EQ(f1->m_LastRename, "a -> PacksX/b");
}

TEST_F(Routing, ListingsComeBackInTheCallersSpelling)
{
  RCPtr<CFakeFS> packs = new CFakeFS;
  packs->AddFile("Boot/x.qpk");
  RCPtr<IDispatchFS> d = CreateDispatchFS();
  d->Mount(packs.Get(), "packs");
  // The mount is spelled packs, yet the paths come back with the Packs the caller typed. Below the
  // caller's part the file system's own spelling stays, as in PACKS/Boot.
  EXPECT_EQ(List(d, "Packs/Boot"), std::vector<std::string>{"Packs/Boot/x.qpk"});
  EXPECT_EQ(List(d, "Packs/Boot", false), std::vector<std::string>{"x.qpk"});
  EXPECT_EQ(List(d, "PACKS"), std::vector<std::string>{"PACKS/Boot"});
}

TEST_F(Routing, DispatcherInsideItselfFlushesOnce)
{
  // Flushing root flushes f1, which flushes root again. The nested call has to be cut off, or this
  // would recurse without end.
  f1->m_pFlushAlso = root.Get();  // a cycle through a mount
  EXPECT_EQ(root->Flush(), nullptr);
  EXPECT_EQ(f1->m_nFlushes, 1);
  EXPECT_EQ(f2->m_nFlushes, 1);
  // Breaks the cycle before the fixture lets go of both objects.
  f1->m_pFlushAlso = nullptr;
}

TEST(Union, LastAddedMemberServes)
{
  RCPtr<CFakeFS> w = new CFakeFS, p = new CFakeFS;
  w->AddFile("data.lua", "W");
  p->AddFile("data.lua", "P");
  RCPtr<IMultiFS> u = CreateMultiFS();
  u->Add(w.Get());
  u->Add(p.Get());
  // The same member may be added twice; the order is now w, p, w.
  u->Add(w.Get());
  RCPtr<IBlock> block;
  ASSERT_EQ(u->Open(block, "data.lua", FS::OPEN_READ), nullptr);
  EXPECT_EQ(TreeContents(block), "W");
  // Leaves p, w, so W still serves. Had the last occurrence gone, p would answer here.
  ASSERT_EQ(u->Remove(w.Get()), nullptr);  // the first occurrence
  ASSERT_EQ(u->Open(block, "data.lua", FS::OPEN_READ), nullptr);
  EXPECT_EQ(TreeContents(block), "W");
  ASSERT_EQ(u->Remove(w.Get()), nullptr);
  ASSERT_EQ(u->Open(block, "data.lua", FS::OPEN_READ), nullptr);
  EXPECT_EQ(TreeContents(block), "P");
  EXPECT_EQ(u->Remove(w.Get()), Err::PathNotFound);
  EXPECT_EQ(u->Open(block, "none.lua", FS::OPEN_READ), Err::PathNotFound);
}

TEST(Union, RefusesCreationAndRoutesWrites)
{
  RCPtr<CFakeFS> w = new CFakeFS;
  w->AddFile("data.lua", "W");
  RCPtr<IMultiFS> u = CreateMultiFS();
  u->Add(w.Get());
  RCPtr<IBlock> block;
  EXPECT_EQ(u->Open(block, "data.lua", 0x0E), Err::AccessDenied);
  EXPECT_EQ(w->m_LastPath, "");  // no member asked
  // Writing to an existing file is passed on to the member with the mode unchanged.
  EXPECT_EQ(u->Open(block, "data.lua", FS::OPEN_WRITE), nullptr);
  EXPECT_EQ(w->m_uLastMode, FS::OPEN_WRITE);
  // Changes to the tree are refused by the union itself, even for a file that a member holds.
  EXPECT_EQ(u->Delete("data.lua"), Err::AccessDenied);
  EXPECT_EQ(u->Rename("data.lua", "x"), Err::AccessDenied);
  EXPECT_EQ(u->CreateDirectory("x"), Err::AccessDenied);
}

TEST(Union, ListingMergesNamesOnce)
{
  RCPtr<CFakeFS> w = new CFakeFS, p = new CFakeFS;
  w->AddFile("docs/readme.txt");
  w->AddFile("docs/w_only.txt");
  w->AddFile("old/only_in_w.txt");
  p->AddFile("docs/README.TXT");
  p->AddFile("docs/p_only.txt");
  RCPtr<IMultiFS> u = CreateMultiFS();
  u->Add(w.Get());
  u->Add(p.Get());
  // The two readme files differ just in case and count as one name. It appears in the spelling of
  // p, the member added last.
  std::vector<std::string> expect{"docs/p_only.txt", "docs/README.TXT", "docs/w_only.txt"};
  EXPECT_EQ(List(u, "docs"), expect);
  EXPECT_EQ(List(u, "old"), std::vector<std::string>{"old/only_in_w.txt"});
  RCPtr<FS::IEnum> e;
  // A folder unknown to all members is no error here: the call succeeds and hands out an
  // enumerator with no entry.
  ASSERT_EQ(u->FindFirst(e, "nowhere"), nullptr);
  EXPECT_FALSE(e->IsValid());
}

TEST(Union, FileMemoryFromTheFirstMemberThatAnswers)
{
  RCPtr<CFakeFS> pack = new CFakeFS, folder = new CFakeFS;
  pack->AddFile("a.dds", "pack");
  pack->m_bHasMemory = true;
  folder->AddFile("a.dds", "folder");
  RCPtr<IMultiFS> u = CreateMultiFS();
  u->Add(pack.Get());
  u->Add(folder.Get());
  // Pointing pData at itself makes it non-null, so the null check below proves that the call wrote
  // to it.
  const void* pData = &pData;
  uint32_t uSize = 0;
  ASSERT_EQ(u->GetFileMemory("a.dds", pData, uSize), nullptr);
  EXPECT_EQ(pData, nullptr);
  // The size is that of "pack", not the 6 bytes of "folder". The folder was added last and would
  // win an Open, but it has no memory to offer, so the union goes on to the other member.
  EXPECT_EQ(uSize, 4u);
  pack->m_bHasMemory = false;
  EXPECT_EQ(u->GetFileMemory("a.dds", pData, uSize), Err::PathNotFound);
}

TEST(TransFS, PrefixesPathsAndStripsThemFromListings)
{
  RCPtr<CFakeFS> inner = new CFakeFS;
  inner->AddFile("a/b/f.txt", "f");
  inner->AddFile("a/b/sub/g.txt");
  RCPtr<IFileSystem> trans = CreateTransFS("a/b/", inner.Get());
  RCPtr<IDispatchFS> d = CreateDispatchFS();
  d->Mount(trans, "x/y");
  RCPtr<IBlock> block;
  ASSERT_EQ(d->Open(block, "x/y/f.txt", FS::OPEN_READ), nullptr);
  EXPECT_EQ(inner->m_LastPath, "a/b/f.txt");
  EXPECT_EQ(List(trans, ""), (std::vector<std::string>{"sub", "f.txt"}));
  // The prefix a/b/ with an empty path is asked for as a/b, without the trailing slash.
  EXPECT_EQ(inner->m_LastPath, "a/b");
  EXPECT_EQ(List(trans, "sub"), std::vector<std::string>{"sub/g.txt"});
  // Two layers undo their own part: the translator strips a/b/ from the entry and the dispatcher
  // puts x/y in front.
  EXPECT_EQ(List(d, "x/y/sub"), std::vector<std::string>{"x/y/sub/g.txt"});
  ASSERT_EQ(trans->Rename("c", "d"), nullptr);
  EXPECT_EQ(inner->m_LastRename, "a/b/c -> a/b/d");
  EXPECT_EQ(static_cast<IFileSystem*>(trans->GetInner()), static_cast<IFileSystem*>(inner.Get()));

  // No separator is inserted between prefix and path, so a prefix meant as a folder must bring its
  // own slash.
  RCPtr<IFileSystem> glued = CreateTransFS("ab", inner.Get());
  glued->Exists("c");
  EXPECT_EQ(inner->m_LastPath, "abc");
}

namespace {

int s_nDecodes = 0;

// Presents the source without its four-byte signature.
ErrorCategory StripDecoder(RCPtr<IBlock>& out, RCPtr<IBlock> src)
{
  ++s_nDecodes;
  std::string s = TreeContents(src).substr(4);
  RCPtr<IBlock> block;
  CreateMemBlock(block, 256);
  block->SetSize(uint32_t(s.size()));
  block->Write(0, s.data(), uint32_t(s.size()));
  out = block;
  return nullptr;
}

// Leaves the output untouched, so a test can see what Open does with the raw block after a
// failure.
ErrorCategory FailingDecoder(RCPtr<IBlock>&, RCPtr<IBlock>)
{
  return Err::InvalidFormat;
}

// The root and the decoder table are shared by the whole process, so both are cleared after a
// test, and the table before it as well. The file packed.bin carries its signature twice, so that
// its decoded form would match again.
struct Facade : ::testing::Test
{
  void SetUp() override
  {
    fake = new CFakeFS;
    fake->AddFile("short.bin", "ZLI");
    fake->AddFile("packed.bin", "ZLIBZLIBhello");
    fake->AddFile("bad.bin", "LZSSxx");
    fake->AddFile("plain.txt", "plain text");
    FS::ClearDecoders();
    s_nDecodes = 0;
  }
  void TearDown() override
  {
    FS::Done();
    FS::ClearDecoders();
  }
  RCPtr<CFakeFS> fake;
};

} // namespace

TEST_F(Facade, OpenDecodesOnceAndOnlyForPlainReads)
{
  FS::RegisterDecoder(FS::MakeSignature("ZLIB"), StripDecoder);
  FS::RegisterDecoder(FS::MakeSignature("LZSS"), FailingDecoder);
  FS::Init(fake.Get());
  RCPtr<IBlock> block;
  // Three bytes are too few for a signature, so the file is handed out as it is.
  ASSERT_EQ(FS::Open(block, "short.bin", 0x11), nullptr);
  EXPECT_EQ(TreeContents(block), "ZLI");
  ASSERT_EQ(FS::Open(block, "packed.bin", 0x11), nullptr);
  EXPECT_EQ(TreeContents(block), "ZLIBhello");  // decoded once, not again
  EXPECT_EQ(s_nDecodes, 1);
  // Of the modes tried here, 0x11 decodes while 0x51 and 0x03 give the stored bytes.
  ASSERT_EQ(FS::Open(block, "packed.bin", 0x51), nullptr);
  EXPECT_EQ(TreeContents(block), "ZLIBZLIBhello");
  ASSERT_EQ(FS::Open(block, "packed.bin", 0x03), nullptr);
  EXPECT_EQ(TreeContents(block), "ZLIBZLIBhello");
  // A failing decoder gives both an error and a usable block, so a caller has to look at the error
  // and not at the block.
  EXPECT_EQ(FS::Open(block, "bad.bin", 0x11), Err::InvalidFormat);
  ASSERT_TRUE(block);
  EXPECT_EQ(TreeContents(block), "LZSSxx");  // the raw block stays
  EXPECT_EQ(FS::Open(block, "missing", 0x11), Err::FileNotFound);
  // The block still held bad.bin before this call; a failed open clears it.
  EXPECT_FALSE(block);
  // Reports the decoded size, 13 - 4 = 9; passing true asks for the stored one.
  EXPECT_EQ(FS::GetFileSize("packed.bin"), 9u);
  EXPECT_EQ(FS::GetFileSize("packed.bin", true), 13u);
}

TEST_F(Facade, SizesWithoutDecodersComeFromTheRoot)
{
  FS::Init(fake.Get());
  EXPECT_EQ(FS::GetFileSize("packed.bin"), 13u);
  EXPECT_EQ(fake->m_LastPath, "packed.bin");
}

TEST_F(Facade, DecoderTableKeepsThreeSignatures)
{
  FS::RegisterDecoder(FS::MakeSignature("ZLIB"), FailingDecoder);
  FS::RegisterDecoder(FS::MakeSignature("LZSS"), FailingDecoder);
  // Registering ZLIB again replaces its entry in place. That keeps slot 2 free for LZIS, after
  // which the table is full and XXXX is dropped without a slot.
  FS::RegisterDecoder(FS::MakeSignature("ZLIB"), StripDecoder);
  FS::RegisterDecoder(FS::MakeSignature("LZIS"), FailingDecoder);
  FS::RegisterDecoder(FS::MakeSignature("XXXX"), FailingDecoder);
  EXPECT_EQ(FS::FindDecoder(FS::MakeSignature("ZLIB")), 0);
  EXPECT_EQ(FS::FindDecoder(FS::MakeSignature("LZIS")), 2);
  EXPECT_EQ(FS::FindDecoder(FS::MakeSignature("XXXX")), -1);
  FS::Init(fake.Get());
  RCPtr<IBlock> block;
  ASSERT_EQ(FS::Open(block, "packed.bin", 0x11), nullptr);
  EXPECT_EQ(TreeContents(block), "ZLIBhello");
}

TEST_F(Facade, ExistsAndMetadataBeforeInit)
{
  EXPECT_FALSE(FS::Exists("plain.txt"));
  std::string text;
  // Without a root, the path itself is given back as the OS path.
  ASSERT_EQ(FS::GetMetadataString("some/path", FS::KeyOSPath(), text), nullptr);
  EXPECT_EQ(text, "some/path");
  FS::Init(fake.Get());
  EXPECT_TRUE(FS::HasFSLock());
  EXPECT_TRUE(FS::Exists("plain.txt"));
  fake->m_LastPath.clear();
  // Empty and null paths are answered by the facade itself. The cleared m_LastPath shows that the
  // root was not asked.
  EXPECT_FALSE(FS::Exists(""));
  EXPECT_FALSE(FS::Exists(nullptr));
  EXPECT_EQ(fake->m_LastPath, "");
  text = "old";
  ASSERT_EQ(FS::GetMetadataString("plain.txt", FS::KeyOSPath(), text), nullptr);
  EXPECT_EQ(text, "");
  // The lock lasts from Init to Done. TearDown calls Done once more, so a repeated call must do no
  // harm.
  FS::Done();
  EXPECT_FALSE(FS::HasFSLock());
}
