// Pack file systems over memory pools: the worked layouts, the folder cache,
// sharing, tree changes, a model test with reopening, and hostile folders.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "Corvel/fs/fsFacade.h"
#include "Corvel/fs/fsMemBlock.h"
#include "Corvel/fs/fsPackImpl.h"
#include "Corvel/fs/fsPool.h"
#include "Corvel/fs/fsUtil.h"
#include "Corvel/fs/fsZlib.h"
#include "common/testBlocks.h"

using namespace Corvel;
using namespace Corvel::Test;

namespace {

// Test rig: a pool laid over one memory block, and a pack file system over that pool. Members are
// destroyed in reverse order of declaration, so fs goes first, then pool, and the block holding
// their bytes goes last. Keep that order when adding members.
struct Pack
{
  RCPtr<IBlock> file = NewMem();
  RCPtr<IPool> pool;
  RCPtr<IFileSystem> fs;

  Pack()
  {
    EXPECT_EQ(CreateBlockPool(pool, file), nullptr);
    fs = CreatePackFS(pool);
  }
  // Flushes, drops the file system before the pool it stands on, then builds both again from the
  // same memory block. Whatever a test reads afterwards has to come from the bytes of file, not
  // from a cached folder.
  void Reopen()
  {
    EXPECT_EQ(fs->Flush(), nullptr);
    fs.Reset();
    pool.Reset();
    EXPECT_EQ(OpenBlockPool(pool, file), nullptr);
    fs = CreatePackFS(pool);
  }
  // Writes a file anew, making its folders first.
  void Put(const char* pPath, const std::string& text)
  {
    // The part before the last slash is the folder: "a/b/f" first creates "a/b", while "a" has no
    // slash and goes straight into the root. A failing ASSERT leaves Put alone; the calling test
    // runs on.
    std::string path(pPath);
    size_t uSlash = path.rfind('/');
    if (uSlash != std::string::npos) {
      ASSERT_EQ(fs->CreateDirectory(path.substr(0, uSlash).c_str()), nullptr);
    }
    RCPtr<IBlock> b;
    ASSERT_EQ(fs->Open(b, pPath, 0x0E), nullptr) << pPath;
    ASSERT_EQ(b->SetSize(uint32_t(text.size())), nullptr);
    if (!text.empty()) {
      ASSERT_EQ(b->Write(0, text.data(), uint32_t(text.size())), nullptr);
    }
  }
  // Returns a value, so it can't use ASSERT, which needs a void function. After a failed open the
  // null check returns a marker text instead of reading through an empty pointer.
  std::string Get(const char* pPath)
  {
    RCPtr<IBlock> b;
    EXPECT_EQ(fs->Open(b, pPath, 0x11), nullptr) << pPath;
    if (!b)
      return "<missing>";
    std::vector<uint8_t> v = Bytes(b);
    return std::string(v.begin(), v.end());
  }
  // Collects the entries in enumeration order, as bare names or, with bPaths, as full paths. If
  // FindFirst fails and leaves e empty, the loop doesn't run and the result is an empty list.
  std::vector<std::string> List(const char* pFolder, bool bPaths = false)
  {
    std::vector<std::string> names;
    RCPtr<FS::IEnum> e;
    EXPECT_EQ(fs->FindFirst(e, pFolder), nullptr) << pFolder;
    for (; e && e->IsValid(); e->Next())
      names.push_back(bPaths ? e->GetPath() : e->GetName());
    return names;
  }
};

} // namespace

// Pins the file byte for byte: 92 bytes of pool header, 100 of file data at 92, 15 of root folder
// at 192 and a 128-byte handle table at 207, which ends at 335. A change of layout or of write
// order shows up here.
TEST(PackFS, EndToEndLayoutIs335Bytes)
{
  RCPtr<IBlock> file = NewMem();
  {
    // There is no Flush in this scope. Leaving it releases b, then fs, then pool, and the bytes
    // checked below must be complete after that.
    RCPtr<IPool> pool;
    ASSERT_EQ(CreateBlockPool(pool, file), nullptr);
    RCPtr<IFileSystem> fs = CreatePackFS(pool);
    RCPtr<IBlock> b;
    ASSERT_EQ(fs->Open(b, "hello", 0x0E), nullptr);
    std::vector<uint8_t> data(100);
    for (int i = 0; i < 100; ++i)
      data[i] = uint8_t(i);
    ASSERT_EQ(b->SetSize(100), nullptr);
    ASSERT_EQ(b->Write(0, data.data(), 100), nullptr);
  }
  std::vector<uint8_t> v = Bytes(file);
  ASSERT_EQ(v.size(), 335u);
  // Seven little-endian words; the last one, 1, is the handle of the root folder.
  const uint32_t header[7] = {0x4C555042, 92, 8, 0xFFFFFFFF, 0, 0, 1};
  for (int i = 0; i < 7; ++i)
    EXPECT_EQ(U32(v, 4 * i), header[i]) << i;
  // Offset and size of the handle table: 207 + 128 = 335, the end of the file.
  EXPECT_EQ(U32(v, 28), 207u);
  EXPECT_EQ(U32(v, 32), 128u);
  for (size_t i = 36; i < 92; ++i)
    ASSERT_EQ(v[i], 0) << i;
  for (int i = 0; i < 100; ++i)
    ASSERT_EQ(v[92 + i], i);
  // The root folder's single entry: a 4-byte handle (2), 4 bytes of attributes (0), a 2-byte name
  // length (5) and the name without a terminator, so 4 + 4 + 2 + 5 = 15 bytes.
  EXPECT_EQ(U32(v, 192), 2u);
  EXPECT_EQ(U32(v, 196), 0u);
  EXPECT_EQ(v[200] | v[201] << 8, 5);
  EXPECT_EQ(std::string(v.begin() + 202, v.begin() + 207), "hello");
  // Each table record used here is an offset followed by a size. Handle 1, the root folder, comes
  // first with 192 and 15; the record of handle 2, the file, stands 64 bytes further on with 92
  // and 100.
  EXPECT_EQ(U32(v, 207), 192u);
  EXPECT_EQ(U32(v, 211), 15u);
  EXPECT_EQ(U32(v, 207 + 64), 92u);
  EXPECT_EQ(U32(v, 211 + 64), 100u);
}

TEST(PackFS, FirstResolutionMakesTheRoot)
{
  Pack p;
  // The lookup finds nothing, yet it has to resolve a path, and that gives the new pool its root
  // folder under handle 1. It must come before the check of GetRootHandle.
  EXPECT_FALSE(p.fs->Exists("a"));
  EXPECT_EQ(p.pool->GetRootHandle(), 1u);
  p.Put("a", "");
  ASSERT_EQ(p.fs->Flush(), nullptr);
  RCPtr<IBlock> root;
  ASSERT_EQ(p.pool->OpenBlock(root, 1), nullptr);
  std::vector<uint8_t> v = Bytes(root);
  // One entry of 4 + 4 + 2 + 1 = 11 bytes: handle 2, attributes 0, name length 1, then the letter.
  EXPECT_EQ(v, (std::vector<uint8_t>{2, 0, 0, 0, 0, 0, 0, 0, 1, 0, 'a'}));
  EXPECT_EQ(p.fs->GetFileSize("a"), 0u);
  // The empty path stands for the root when listing, but Exists answers false for it.
  EXPECT_FALSE(p.fs->Exists(""));
}

TEST(PackFS, FoldersNamesAndCase)
{
  Pack p;
  ASSERT_EQ(p.fs->CreateDirectory("one/two/three"), nullptr);
  uint32_t uAttr = 0;
  ASSERT_EQ(p.fs->GetAttributes(uAttr, "one"), nullptr);
  EXPECT_EQ(uAttr, 1u);
  ASSERT_EQ(p.fs->GetAttributes(uAttr, "ONE/Two"), nullptr);
  EXPECT_EQ(uAttr, 1u);
  // Creating a folder that is already there succeeds, which lets Put create the parent folders on
  // each call. Only when a file holds the name, as with data.txt below, is it refused.
  EXPECT_EQ(p.fs->CreateDirectory("one/two"), nullptr);
  p.Put("one/two/three/data.txt", "lower");
  EXPECT_EQ(p.Get("ONE/TWO/THREE/DATA.TXT"), "lower");
  EXPECT_EQ(p.List("One/two/THREE"), std::vector<std::string>{"data.txt"});
  // A listed path joins the folder as the caller spelt it and the entry's name as it is stored, so
  // the result can mix both spellings.
  EXPECT_EQ(p.List("One/two/THREE", true), std::vector<std::string>{"One/two/THREE/data.txt"});
  EXPECT_EQ(p.List(""), std::vector<std::string>{"one"});
  EXPECT_EQ(p.fs->CreateDirectory("one/two/three/data.txt"), Err::AccessDenied);

  RCPtr<IBlock> b;
  EXPECT_EQ(p.fs->Open(b, "one/two", 0x11), Err::AccessDenied);
  EXPECT_STREQ(GetThreadErrorText(), "Access Denied -> the file exists one/two");
  RCPtr<FS::IEnum> e;
  EXPECT_EQ(p.fs->FindFirst(e, "one/two/three/data.txt"), Err::AccessDenied);
  EXPECT_STREQ(GetThreadErrorText(), "Access Denied -> the resolved entry must be directory");
  EXPECT_EQ(p.fs->FindFirst(e, "nothere"), Err::PathNotFound);
  // A missing folder on the way gives PathNotFound; a missing last name in a folder that exists
  // gives FileNotFound.
  EXPECT_EQ(p.fs->Open(b, "none/x", 0x11), Err::PathNotFound);
  EXPECT_EQ(p.fs->Open(b, "one/x", 0x11), Err::FileNotFound);
  // one/x doesn't exist, but the bad mode is reported rather than the missing file, so the mode is
  // judged first.
  EXPECT_EQ(p.fs->Open(b, "one/x", 0x08), Err::AccessDenied);
  EXPECT_STREQ(GetThreadErrorText(), "Access Denied -> cannot truncate a file without write permission one/x");

  // 65535 is the longest name the 2-byte length field of an entry can hold.
  std::string longName(65535, 'n');
  p.Put(longName.c_str(), "long");
  EXPECT_EQ(p.Get(longName.c_str()), "long");
  // Two slashes in a row make an empty name, which is an error. Exists can't pass an error on, so
  // it answers false for such a path.
  EXPECT_EQ(p.fs->CreateDirectory("gap//x"), Err::FileSystemError);
  EXPECT_FALSE(p.fs->Exists("one//two"));
}

TEST(PackFS, SharingRules)
{
  Pack p;
  p.Put("f", "data");
  RCPtr<IBlock> a, b, c;
  ASSERT_EQ(p.fs->Open(a, "f", 0x11), nullptr);
  ASSERT_EQ(p.fs->Open(b, "f", 0x11), nullptr);
  // Two opens with the same mode 0x11 give out one and the same block object.
  EXPECT_EQ(a.Get(), b.Get());
  EXPECT_EQ(p.fs->Open(c, "f", 0x0E), Err::SharingViolation);
  // Both holders must let go before f can be opened again with other modes; a block still held
  // here would take part in the sharing check.
  a.Reset();
  b.Reset();
  ASSERT_EQ(p.fs->Open(a, "f", 0x31), nullptr);
  ASSERT_EQ(p.fs->Open(b, "f", 0x3E), nullptr);
  // Modes 0x31 and 0x3E can be held together and give two separate objects over the same pool
  // block, so a size or bytes changed through b are seen through a.
  EXPECT_NE(a.Get(), b.Get());
  EXPECT_EQ(a->GetSize(), 0u); // truncated through the shared pool block
  ASSERT_EQ(b->SetSize(3), nullptr);
  ASSERT_EQ(b->Write(0, "xyz", 3), nullptr);
  char buf[3];
  ASSERT_EQ(a->Read(0, buf, 3), nullptr);
  EXPECT_EQ(std::string(buf, 3), "xyz");
  EXPECT_EQ(p.fs->Delete("f"), Err::AccessDenied);
  EXPECT_STREQ(GetThreadErrorText(), "Access Denied -> the file is opened f");
}

TEST(PackFS, DeletingAndAttributes)
{
  Pack p;
  ASSERT_EQ(p.fs->CreateDirectory("d/e"), nullptr);
  p.Put("d/e/f", "x");
  EXPECT_EQ(p.fs->Delete("d/e"), Err::AccessDenied);
  EXPECT_STREQ(GetThreadErrorText(), "Access Denied -> directory is not empty d/e");
  ASSERT_EQ(p.fs->Delete("d/e/f"), nullptr);
  {
    // The enumerator lives in its own scope because the folder can't be deleted while it is held;
    // once it is released, the delete below goes through.
    RCPtr<FS::IEnum> e;
    ASSERT_EQ(p.fs->FindFirst(e, "d/e"), nullptr);
    EXPECT_EQ(p.fs->Delete("d/e"), Err::AccessDenied);
    EXPECT_STREQ(GetThreadErrorText(), "Access Denied -> there is an enumerator to deleted dir d/e");
  }
  uint32_t uAttr = 0;
  ASSERT_EQ(p.fs->GetAttributes(uAttr, "d/e"), nullptr);
  ASSERT_EQ(p.fs->Delete("d/e"), nullptr);
  EXPECT_FALSE(p.fs->Exists("d/e"));
  // The root has handle 1, d has 2, d/e had 3 and d/e/f had 4. Both 4 and 3 are free by now, and
  // the one released last is handed out first.
  uint32_t h;
  ASSERT_EQ(p.pool->AllocHandle(h), nullptr);
  EXPECT_EQ(h, 3u); // d/e's handle, released last
  EXPECT_EQ(p.fs->Delete("d/nothing"), Err::FileNotFound);

  p.Put("d/a", "1");
  p.Put("d/b", "2");
  ASSERT_EQ(p.fs->SetAttributes("d/A", 4, 0), nullptr);
  // Setting attributes took the entry out and put it back at the end, under the spelling of the
  // call: "a" became "A" and now follows "b".
  EXPECT_EQ(p.List("d"), (std::vector<std::string>{"b", "A"}));
  ASSERT_EQ(p.fs->GetAttributes(uAttr, "d/a"), nullptr);
  EXPECT_EQ(uAttr, 4u);
  EXPECT_EQ(p.fs->SetAttributes("d", 0, 1), Err::AccessDenied);
}

TEST(PackFS, RenamingFilesAndFolders)
{
  Pack p;
  p.Put("top/sub/deep/file", "content");
  // Names are compared without regard to case, so a rename that changes only the case meets the
  // entry itself as the existing one.
  EXPECT_EQ(p.fs->Rename("top/sub/deep/file", "top/sub/deep/FILE"), Err::AccessDenied);
  EXPECT_STREQ(GetThreadErrorText(), "Access Denied -> entry with that name already exists top/sub/deep/FILE");
  RCPtr<FS::IEnum> e;
  // Held across the rename of a parent folder: its path must be worked out anew from the tree and
  // not kept from the time of FindFirst.
  ASSERT_EQ(p.fs->FindFirst(e, "top/sub/deep"), nullptr);
  ASSERT_EQ(p.fs->Rename("top/sub", "top/moved"), nullptr);
  EXPECT_STREQ(e->GetPath(), "top/moved/deep/file");
  EXPECT_EQ(p.Get("top/moved/deep/file"), "content");
  EXPECT_FALSE(p.fs->Exists("top/sub"));

  // A folder moved into itself would vanish: refused, nothing changes.
  EXPECT_EQ(p.fs->Rename("top/moved", "top/moved/deep/loop"), Err::AccessDenied);
  // The target's parent lies below the moved folder here as well, so the check has to look at all
  // ancestors and not just the direct parent.
  EXPECT_EQ(p.fs->Rename("top", "top/moved/x"), Err::AccessDenied);
  EXPECT_TRUE(p.fs->Exists("top/moved/deep/file"));
  // A bad new name keeps the entry where it was.
  EXPECT_EQ(p.fs->Rename("top/moved/deep/file", "top/"), Err::FileSystemError);
  EXPECT_EQ(p.Get("top/moved/deep/file"), "content");

  ASSERT_EQ(p.fs->CreateDirectory("other"), nullptr);
  ASSERT_EQ(p.fs->Rename("top/moved/deep/file", "other/file2"), nullptr);
  // The move changed two folder blocks, the one that lost the entry and the one that gained it.
  // Reopening shows that both were written back.
  p.Reopen();
  EXPECT_EQ(p.Get("other/file2"), "content");
  EXPECT_TRUE(p.List("top/moved/deep").empty());
}

TEST(PackFS, LeastRecentlyUsedFolderLeavesTheCache)
{
  Pack p;
  p.Put("f0/x", "first");
  for (int i = 1; i <= 512; ++i)
    ASSERT_EQ(p.fs->CreateDirectory(("f" + std::to_string(i) + "/s").c_str()), nullptr);
  // f0 was used least recently: it has been written back and dropped.
  CPackFS* pack = dynamic_cast<CPackFS*>(p.fs.Get());
  ASSERT_NE(pack, nullptr);
  RCPtr<IBlock> b;
  ASSERT_EQ(p.pool->OpenBlock(b, 2), nullptr); // f0's handle
  // 10 bytes of fixed fields and the one-letter name "x". No Flush was called, so the entry can
  // only be in the block because the folder was written when it left the cache.
  EXPECT_EQ(b->GetSize(), 11u);
  EXPECT_EQ(p.Get("f0/x"), "first");
  pack->SetDirCacheSize(0); // everything written back, the pack still answers
  EXPECT_TRUE(p.fs->Exists("f512/s"));
}

TEST(PackFS, RandomOperationsMatchAModelAcrossReopening)
{
  std::mt19937 rng(99);
  Pack p;
  std::map<std::string, std::string> files; // path -> content
  std::set<std::string> folders = {""};
  // Returns a copy of a random element, so the result stays good when the container is changed
  // afterwards. The container must not be empty, or the modulo divides by zero: folders holds at
  // least the root, and files is checked before each use.
  auto Pick = [&](const auto& container) {
    return *std::next(container.begin(), ptrdiff_t(rng() % container.size()));
  };
  for (int step = 0; step < 500; ++step) {
    // 0 to 2 write a file, 3 makes a folder, 4 deletes a file, 5 renames one, 6 reopens the pack;
    // 7, and a draw whose condition fails, does nothing.
    uint32_t uOp = rng() % 8;
    std::string folder = Pick(folders);
    // Just 6 * 3 = 18 names, so that draws often hit a path already in use.
    std::string name = std::string(1, char('a' + rng() % 6)) + std::to_string(rng() % 3);
    std::string path = folder.empty() ? name : folder + "/" + name;
    bool bTaken = files.count(path) || folders.count(path);
    // An existing file may be written over, but a folder may not. Making a folder and renaming
    // need a path that is wholly free, hence bTaken there.
    if (uOp <= 2 && !folders.count(path)) {
      std::string text(rng() % 3000, char('A' + rng() % 26));
      p.Put(path.c_str(), text);
      files[path] = text;
    } else if (uOp == 3 && !bTaken) {
      ASSERT_EQ(p.fs->CreateDirectory(path.c_str()), nullptr);
      folders.insert(path);
    } else if (uOp == 4 && !files.empty()) {
      std::string victim = Pick(files).first;
      ASSERT_EQ(p.fs->Delete(victim.c_str()), nullptr);
      files.erase(victim);
    } else if (uOp == 5 && !files.empty() && !bTaken) {
      std::string from = Pick(files).first;
      ASSERT_EQ(p.fs->Rename(from.c_str(), path.c_str()), nullptr);
      files[path] = files[from];
      files.erase(from);
    } else if (uOp == 6) {
      p.Reopen();
    }
  }
  p.Reopen();
  for (auto& [path, text] : files)
    ASSERT_EQ(p.Get(path.c_str()), text) << path;
  for (const std::string& folder : folders) {
    std::set<std::string> listed;
    for (const std::string& s : p.List(folder.c_str(), true))
      listed.insert(s);
    std::set<std::string> expected;
    // Picks the direct children: the path must start with the folder and a slash, and have no
    // slash after that. For folder "a0", "a0/b1" counts and "a0/b1/c2" does not.
    for (auto& [path, text] : files)
      if (path.rfind(folder.empty() ? "" : folder + "/", 0) == 0 &&
          path.find('/', folder.empty() ? 0 : folder.size() + 1) == std::string::npos)
        expected.insert(path);
    // The root is in the set as an empty string and would pass both tests as its own child, so it
    // is left out.
    for (const std::string& f : folders)
      if (!f.empty() && f.rfind(folder.empty() ? "" : folder + "/", 0) == 0 &&
          f.find('/', folder.empty() ? 0 : folder.size() + 1) == std::string::npos)
        expected.insert(f);
    EXPECT_EQ(listed, expected) << folder;
  }
}

TEST(PackFS, RefusesMalformedFolders)
{
  Pack p;
  p.Put("dir/file", "x");
  ASSERT_EQ(p.fs->Flush(), nullptr);
  // Root entry for "dir" claims a name running past the folder block.
  RCPtr<IBlock> root;
  ASSERT_EQ(p.pool->OpenBlock(root, 1), nullptr);
  // Little-endian 200 over the name length at offset 8. The entry would need 10 + 200 bytes, while
  // the block holds 10 + 3 for "dir".
  uint8_t uLength[2] = {200, 0};
  ASSERT_EQ(root->Write(8, uLength, 2), nullptr);
  root.Reset();
  // A new pack over the same pool has no folders cached and must read the altered block.
  p.fs = CreatePackFS(p.pool);
  EXPECT_EQ(p.fs->Exists("dir/file"), false);
  RCPtr<IBlock> b;
  EXPECT_EQ(p.fs->Open(b, "dir/file", 0x11), Err::InvalidFormat);
  RCPtr<FS::IEnum> e;
  EXPECT_EQ(p.fs->FindFirst(e, ""), Err::InvalidFormat);
}

// Appends an entry to the folder block of a handle.
void AppendEntry(IPool* pPool, uint32_t uFolder, uint32_t uHandle, uint32_t uAttributes, const std::string& name)
{
  // Grows the folder block by one entry of 10 + name length bytes, past any check the pack makes
  // for itself. The high byte of the length is fixed at 0, so names may have at most 255 bytes.
  // Callers drop their pack first and create a new one afterwards, which then reads the changed
  // block.
  RCPtr<IBlock> block;
  ASSERT_EQ(pPool->OpenBlock(block, uFolder), nullptr);
  std::vector<uint8_t> v = Bytes(block);
  size_t uAt = v.size();
  v.resize(uAt + 10 + name.size());
  PutU32(v, uAt, uHandle);
  PutU32(v, uAt + 4, uAttributes);
  v[uAt + 8] = uint8_t(name.size());
  v[uAt + 9] = 0;
  std::memcpy(v.data() + uAt + 10, name.data(), name.size());
  ASSERT_EQ(block->SetSize(uint32_t(v.size())), nullptr);
  ASSERT_EQ(block->Write(0, v.data(), uint32_t(v.size())), nullptr);
}

TEST(PackFS, FoldersLeadingBackUpAreCorrupt)
{
  // Each case adds one entry to the tree a/b/f and tells which folder can't be listed then. In the
  // last case the root, read first on the way to a, claims a/b as "twin", so it is the listing of
  // a that fails.
  struct Case
  {
    const char* pWhat;
    int nFolder;  // 0 = root, 1 = a, 2 = a/b: where the bad entry goes
    int nTarget;  // the handle it names, same numbering
    uint32_t uAttributes;  // 1: a folder entry, 0: a file entry
    // A std::string because one name holds a zero byte, which would end a C string.
    std::string name;
    const char* pListed;  // the folder whose listing is refused
  } cases[] = {
      {"a folder naming itself", 2, 2, 1, "self", "a/b"},
      {"a folder naming its parent", 2, 1, 1, "up", "a/b"},
      {"a folder naming the root", 1, 0, 1, "top", "a"},
      {"a name holding a zero byte", 0, 1, 0, std::string("\0z", 2), ""},
      {"a file naming the root", 2, 0, 0, "mission", "a/b"},
      {"a file naming its own folder", 1, 1, 0, "text", "a"},
      {"a folder listed by two folders", 0, 2, 1, "twin", "a"},
  };
  for (const Case& c : cases) {
    Pack p;
    p.Put("a/b/f", "x");
    ASSERT_EQ(p.fs->Flush(), nullptr);
    p.fs.Reset();
    RCPtr<IBlock> root, a;
    ASSERT_EQ(p.pool->OpenBlock(root, p.pool->GetRootHandle()), nullptr);
    // The first four bytes of a folder block are the handle of its first entry: a in the root, b
    // in a. The third handle is filled in once a has been opened.
    uint32_t handles[3] = {p.pool->GetRootHandle(), U32(Bytes(root), 0), 0};
    ASSERT_EQ(p.pool->OpenBlock(a, handles[1]), nullptr);
    handles[2] = U32(Bytes(a), 0);
    root.Reset();
    a.Reset();
    AppendEntry(p.pool, handles[c.nFolder], handles[c.nTarget], c.uAttributes, c.name);
    p.fs = CreatePackFS(p.pool);
    RCPtr<FS::IEnum> e;
    EXPECT_EQ(p.fs->FindFirst(e, c.pListed), Err::FileCorrupt) << c.pWhat;

    // The tree walks of the facade end with the error instead of going round.
    FS::Init(p.fs);
    std::vector<std::string> paths;
    EXPECT_EQ(FS::FindFilesRecursive(paths, "", "*"), Err::FileCorrupt) << c.pWhat;
    EXPECT_EQ(FS::DeleteFolderTree("a"), Err::FileCorrupt) << c.pWhat;
    // The facade keeps its file system in global state, so each case takes its own pack out again
    // before the next one is set.
    FS::Done();
  }
}

// A file entry naming a folder that is no ancestor of it: refused once the
// folder is known, and never opened as the file's contents.
TEST(PackFS, AFileNamingAnotherFolderIsCorrupt)
{
  Pack p;
  p.Put("a/b/f", "x");
  p.Put("c/g", "y");
  ASSERT_EQ(p.fs->Flush(), nullptr);
  p.fs.Reset();
  RCPtr<IBlock> root, a;
  ASSERT_EQ(p.pool->OpenBlock(root, p.pool->GetRootHandle()), nullptr);
  uint32_t uA = U32(Bytes(root), 0);
  ASSERT_EQ(p.pool->OpenBlock(a, uA), nullptr);
  uint32_t uB = U32(Bytes(a), 0);
  root.Reset();
  a.Reset();
  std::vector<std::string> names;
  AppendEntry(p.pool, p.pool->GetRootHandle(), uB, 0, "notes");
  p.fs = CreatePackFS(p.pool);
  RCPtr<IBlock> file;
  // Must come before the open of "notes": walking this path reads a, which lists b as a folder.
  // The root's entries alone don't tell that the handle belongs to a folder.
  EXPECT_TRUE(p.fs->Exists("a/b/f"));
  EXPECT_EQ(p.fs->Open(file, "notes", FS::OPEN_READ), Err::FileCorrupt);
  EXPECT_EQ(p.fs->Open(file, "c/g", FS::OPEN_READ), nullptr) << "the other files still open";
}

// Every entry of a folder owns its block: a folder whose entries share a
// block, name none or run past its end is refused as a whole, so that no
// file is ever read with another's bytes.
TEST(PackFS, CraftedFolderEntriesAreRefused)
{
  // Each case changes one field of the root block. Its entries start at 0 (demo_mission), 22
  // (demo_comment) and 44 (maps), so offsets 0 and 44 are handles and 8 is the first name length.
  struct Case
  {
    const char* pWhat;
    size_t uAt;            // where the changed bytes go in the root block
    int nHandleOf;         // the entry whose handle is written there (-1: uValue itself)
    uint32_t uValue;
    ErrorCategory expected;
  } cases[] = {
      {"a file given another file's handle", 0, 1, 0, Err::FileCorrupt},
      {"a file given a folder's handle", 0, 2, 0, Err::FileCorrupt},
      {"a folder given a file's handle", 44, 1, 0, Err::FileCorrupt},
      {"a file given no handle", 0, -1, 0, Err::InvalidFormat},
      {"a name running past the block", 8, -1, 200, Err::InvalidFormat},
  };
  for (const Case& c : cases) {
    Pack p;
    p.Put("demo_mission", "the mission");
    p.Put("demo_comment", "the comment");
    p.Put("maps/x", "x");
    ASSERT_EQ(p.fs->Flush(), nullptr);
    p.fs.Reset();
    RCPtr<IBlock> root;
    ASSERT_EQ(p.pool->OpenBlock(root, p.pool->GetRootHandle()), nullptr);
    std::vector<uint8_t> v = Bytes(root);
    // Entries lie in the order of creation, each 10 bytes plus its name: 12 letters, 12 letters
    // and 4. The offsets in the cases rest on this.
    ASSERT_EQ(v.size(), 22u + 22u + 14u);
    const uint32_t handles[3] = {U32(v, 0), U32(v, 22), U32(v, 44)};
    uint32_t uValue = c.nHandleOf >= 0 ? handles[c.nHandleOf] : c.uValue;
    // Just the low byte of the length is replaced. Four bytes written here would also cover the
    // high byte and the first two letters of the name.
    if (c.uAt == 8)
      v[8] = uint8_t(uValue);
    else
      PutU32(v, c.uAt, uValue);
    ASSERT_EQ(root->Write(0, v.data(), uint32_t(v.size())), nullptr);
    root.Reset();

    p.fs = CreatePackFS(p.pool);
    RCPtr<IBlock> file;
    EXPECT_EQ(p.fs->Open(file, "demo_mission", FS::OPEN_READ), c.expected) << c.pWhat;
    // The entry of demo_comment itself is unchanged in all cases, yet its open fails too, because
    // one bad entry refuses the whole folder.
    EXPECT_EQ(p.fs->Open(file, "demo_comment", FS::OPEN_READ), c.expected) << c.pWhat;
    EXPECT_EQ(file, nullptr) << c.pWhat;
    RCPtr<FS::IEnum> e;
    EXPECT_EQ(p.fs->FindFirst(e, ""), c.expected) << c.pWhat;
  }
}

TEST(PackFS, FacadeDecodesCompressedFilesOfAPack)
{
  Pack p;
  const std::string text(5000, 'q');
  {
    // z is declared after stored and so is released first, while the block it writes its
    // compressed pages to is still held.
    RCPtr<IBlock> stored, z;
    ASSERT_EQ(p.fs->Open(stored, "z.txt", 0x0E), nullptr);
    ASSERT_EQ(CreateZlibBlock(z, stored, 1024, 9), nullptr);
    ASSERT_EQ(z->SetSize(uint32_t(text.size())), nullptr);
    ASSERT_EQ(z->Write(0, text.data(), uint32_t(text.size())), nullptr);
  }
  // Decoders are registered globally, so the list is emptied first and again at the end to keep
  // this test and others apart.
  FS::ClearDecoders();
  RegisterPageDecoders();
  FS::Init(p.fs);
  RCPtr<IBlock> b;
  ASSERT_EQ(FS::Open(b, "z.txt", 0x11), nullptr);
  std::vector<uint8_t> v = Bytes(b);
  EXPECT_EQ(std::string(v.begin(), v.end()), text);
  // 0x51 is the former mode with 0x40 added, and it gives the stored bytes, which begin with the
  // container's mark, instead of the decoded text. The second argument of GetFileSize below makes
  // the same choice for the size.
  ASSERT_EQ(FS::Open(b, "z.txt", 0x51), nullptr);
  v = Bytes(b);
  EXPECT_EQ(std::string(v.begin(), v.begin() + 4), "ZLIB");
  EXPECT_EQ(FS::GetFileSize("z.txt"), text.size());
  EXPECT_LT(FS::GetFileSize("z.txt", true), 200u);
  // The block is let go before the facade gives up the pack it came from.
  b.Reset();
  FS::Done();
  FS::ClearDecoders();
}
