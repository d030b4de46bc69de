// Loading the packed mesh and animation files into the shared buffers, the
// record blocks and the packed registries.
#include "Vistra/granny/grnBinaryPack.h"

#include <cctype>
#include <chrono>
#include <cstring>
#include <memory>
#include <new>
#include <thread>

#include "Corvel/core/crChannels.h"
#include "Corvel/core/crDebug.h"
#include "Corvel/core/crStrID.h"
#include "Corvel/fs/fsFacade.h"
#include "Corvel/fs/fsFileSystem.h"
#include "Vistra/granny/grnAnim.h"
#include "Vistra/granny/grnCaches.h"
#include "Vistra/granny/grnMesh.h"
#include "Vistra/granny/grnStateRenderData.h"
#include "Vistra/render/reBuffers.h"
#include "Vistra/render/reDeviceInfo.h"
#include "Vistra/render/reRenderDevice.h"
#include "Vistra/vmdl/vmdlFile.h"

namespace Vistra::GrannyBinaryPack {

namespace {

using namespace vd3d;

// The limit also keeps every offset and size of a block or buffer within 32 bits, so the casts to
// uint32_t in this file lose nothing.
constexpr uint64_t kMaxBlockBytes = uint64_t(1) << 31;  // more is a broken folder, not a pack
constexpr uint32_t kPackNameReserve = 64 * 1024;        // name store bytes packed names may not take
const char kNotReady[] = "Not Ready";
const char kDamagedStream[] = "GrannyBinaryPack: damaged record stream";
const char kOddIndexData[] = "GrannyBinaryPack::InitMeshes: odd index data size";
const char kDataTooLarge[] = "GrannyBinaryPack: file larger than its place";

// One folder's records inside a block.
struct PackRange
{
  // Byte offsets from the start of the block. uEnd is the end of the file's own bytes and leaves
  // out the padding before the next file.
  uint32_t uStart = 0, uEnd = 0;
  // Both pointers lead into the lists of PackState, so a range is good only until the next Load
  // replaces those lists.
  const std::string* pFolder = nullptr;
  const std::string* pPath = nullptr;
};

struct PackState
{
  // The lists run in parallel: index i in each belongs to folders[i]. Clear leaves them alone and
  // Load fills them anew.
  std::vector<std::string> folders, animPaths, vbPaths, ibPaths, meshPaths;
  // Allocated as 32-bit words so that the block starts on 4 bytes, which the records used in place
  // depend on.
  std::unique_ptr<uint32_t[]> pAnimBlock, pMeshBlock;
  uint64_t uAnimCapacity = 0, uMeshCapacity = 0;  // bytes
  VertexBuffer vertices{"GrannyBinaryPack"};
  IndexBuffer indices;
  // Set only while the device buffers are locked. LoadMeshes takes a null pVertexLock to mean
  // there is no packed mesh to load, and Unlock uses both to know what to unlock.
  uint8_t* pVertexLock = nullptr;
  uint8_t* pIndexLock = nullptr;
  uint32_t uVertexBytes = 0, uIndexBytes = 0;
};

// Never destroyed: it may hold device buffers when the process ends.
PackState& Pack()
{
  static PackState* s_pPack = new PackState;
  return *s_pPack;
}

// Prints the elapsed time when the outermost scope of a thread ends.
class PackTimer
{
public:
  // The depth is counted per thread, so a timer opened inside another one on the same thread stays
  // silent and its time is part of the outer figure.
  explicit PackTimer(const char* pName) : m_pName(pName), m_Start(std::chrono::steady_clock::now()) { ++t_nDepth; }
  ~PackTimer()
  {
    if (--t_nDepth != 0)
      return;
    std::chrono::duration<double, std::milli> ms = std::chrono::steady_clock::now() - m_Start;
    CR_PRINT(Corvel::g_chDebug, "%s: %0.5f ms\n", m_pName, ms.count());
  }

private:
  static thread_local int t_nDepth;
  const char* m_pName;
  std::chrono::steady_clock::time_point m_Start;
};
thread_local int PackTimer::t_nDepth = 0;

// True when pText begins with pStart, ignoring case; an empty pStart matches any text.
bool StartsNoCase(const char* pText, const char* pStart)
{
  // A text that ends before pStart does is no match. The casts are needed because tolower is
  // undefined for negative char values.
  for (; *pStart; ++pText, ++pStart)
    if (!*pText || std::tolower(static_cast<unsigned char>(*pText)) != std::tolower(static_cast<unsigned char>(*pStart)))
      return false;
  return true;
}

// Reads the whole file to pDest; its size must fit uRoom. uSize gets the size.
const char* ReadPackFile(const std::string& path, uint8_t* pDest, uint64_t uRoom, uint32_t& uSize)
{
  Corvel::RCPtr<Corvel::IBlock> block;
  const uint32_t uMode = Corvel::FS::OPEN_READ | Corvel::FS::OPEN_SHARE_READ;
  Corvel::ErrorCategory err = Corvel::FS::Open(block, path.c_str(), uMode);
  if (!err) {
    // Set only once the file is open; after a failed open the caller's value stays as it was.
    uSize = block->GetSize();
    // The room was measured earlier from the file sizes, so a file that has since grown must be
    // refused here before it writes past its place.
    if (uSize > uRoom) {
      CR_PRINT_ERROR(Corvel::g_chDebug, "GrannyBinaryPack: %s grew since its size was taken\n", path.c_str());
      return kDataTooLarge;
    }
    // An empty file is a success with size 0 and is not read at all.
    err = uSize ? block->Read(0, pDest, uSize) : nullptr;
  }
  if (err) {
    const char* pDetails = Corvel::GetThreadErrorText();
    CR_PRINT_ERROR(Corvel::g_chDebug, "GrannyBinaryPack: %s not read: %s (%s)\n", path.c_str(), err,
                   pDetails ? pDetails : "");
  }
  return err;
}

// Reads each folder's file back to back into the block, every file on 4 bytes.
const char* ReadRecordFiles(const std::vector<std::string>& paths, uint8_t* pBlock, uint64_t uCapacity,
                            std::vector<PackRange>& ranges)
{
  // Offsets are rounded up between files: a 10-byte file at 0 gets the range 0 to 10, and the next
  // file starts at 12. Load counted 4 extra bytes for each file, which covers the 3 bytes of
  // padding at most.
  uint64_t uAt = 0;
  for (size_t i = 0; i < paths.size(); ++i) {
    uint32_t uSize = 0;
    // One unreadable file fails the whole call. LoadMeshes walks the ranges only after this
    // returns, so no mesh is registered in that case.
    if (const char* err = ReadPackFile(paths[i], pBlock + uAt, uCapacity - uAt, uSize))
      return err;
    ranges.push_back({uint32_t(uAt), uint32_t(uAt + uSize), &Pack().folders[i], &paths[i]});
    uAt = (uAt + uSize + 3) & ~uint64_t(3);
  }
  return nullptr;
}

// Calls onRecord(image, length) for each record of the range; a record that
// runs past its file stops the walk with an error naming the file.
template <class F>
const char* WalkRecords(uint8_t* pBlock, const PackRange& range, const char* pCaller, F&& onRecord)
{
  // Each record is a 4-byte length followed by that many bytes. With a length of 12 at offset 0
  // the image lies at 4 and the next record starts at 16. An empty range succeeds without a call.
  for (uint32_t uAt = range.uStart; uAt < range.uEnd;) {
    uint32_t uLength = 0;
    // The order matters: first 4 bytes must remain, then the length is copied out, then it is
    // compared with what is left. Subtracting from the remainder instead of adding to uAt keeps a
    // huge length from wrapping around. memcpy is used because uAt need not be on 4 bytes.
    if (range.uEnd - uAt < 4 || (std::memcpy(&uLength, pBlock + uAt, 4), uLength > range.uEnd - uAt - 4)) {
      CR_PRINT_ERROR(Corvel::g_chDebug, "%s: damaged record stream in %s at byte %u\n", pCaller,
                     range.pPath->c_str(), uAt - range.uStart);
      return kDamagedStream;
    }
    // Records are not padded, so a length of 6 at offset 0 puts the next record at 10 and its
    // image at 14. That one reaches onRecord as null, and the walk goes on behind it.
    uint8_t* pImage = pBlock + uAt + 4;
    // Images are used in place; one that is not on 4 bytes cannot be.
    onRecord(reinterpret_cast<uintptr_t>(pImage) % 4 ? nullptr : pImage, uLength);
    uAt += 4 + uLength;
  }
  return nullptr;
}

// Adds the mesh to the registry, whose reference keeps it alive after the caller's own is gone. Of
// two meshes with the same name the first stays, except in the case below.
void RegisterMesh(GrannyMesh* pMesh, const std::string& folder)
{
  const char* pName = pMesh->GetSourceFileName();
  Corvel::StrID key;
  // The map is keyed by the text pointer, so the key has to be the interned text and not pName
  // itself. Without room the mesh is left out and the load goes on.
  if (!key.TryCreate(pName, kPackNameReserve)) {
    CR_PRINT_ERROR(Corvel::g_chDebug, "GrannyBinaryPack :: LoadMeshes: no room for the name '%s'\n", pName);
    return;
  }
  auto [it, bNew] = g_PackedMeshes.emplace(key.c_str(), pMesh);
  // Expansion folders may replace meshes of the shared "varnetide/" set.
  if (!bNew && StartsNoCase(pName, "varnetide/") && StartsNoCase(folder.c_str(), "dlc/binassets/expansion"))
    it->second = pMesh;
}

// Registers the animation under each name of its list, up to the first empty one.
void RegisterAnimation(GrannyAnim* pAnim)
{
  std::string names = pAnim->GetSourceFileName();
  // For "a,b" the parts are "a" and "b", and uAt then becomes 4, past the size of 3, which ends
  // the loop. For "a,,b" the empty second part ends it, so "b" is not registered.
  for (size_t uAt = 0; uAt <= names.size();) {
    size_t uEnd = std::min(names.find(',', uAt), names.size());
    std::string part = names.substr(uAt, uEnd - uAt);
    if (part.empty())
      return;
    Corvel::StrID key;
    if (!key.TryCreate(part.c_str(), kPackNameReserve))
      return;
    // The first animation registered under a name keeps it; a later one is only reported, and its
    // remaining names are still tried.
    if (!g_PackedRenderAnims.emplace(key.c_str(), pAnim).second)
      CR_PRINT_ERROR(Corvel::g_chDebug, "packed animation '%s' already loaded!\n", part.c_str());
    uAt = uEnd + 1;
  }
}

// Fills the locked buffers with the files of all folders, back to back without padding and in the
// folder order in which the records are later walked. Both buffers must be locked, which
// LoadMeshes checks first.
const char* ReadBufferData()
{
  PackState& p = Pack();
  uint64_t uAt = 0;
  for (const std::string& path : p.vbPaths) {
    uint32_t uSize = 0;
    // Each size is held to the room left, so uAt cannot pass uVertexBytes and the subtraction
    // cannot wrap.
    if (const char* err = ReadPackFile(path, p.pVertexLock + uAt, p.uVertexBytes - uAt, uSize))
      return err;
    uAt += uSize;
  }
  uAt = 0;
  for (const std::string& path : p.ibPaths) {
    uint32_t uSize = 0;
    if (const char* err = ReadPackFile(path, p.pIndexLock + uAt, p.uIndexBytes - uAt, uSize))
      return err;
    uAt += uSize;
  }
  return nullptr;
}

// Brings the buffer state back to empty, so that LoadMeshes finds no locked pointer and does
// nothing. The blocks stay, which lets LoadAnimations still run.
void FailInitMeshes(const char* pMessage)
{
  CR_PRINT_ERROR(Corvel::g_chDebug, "%s\n", pMessage);
  PackState& p = Pack();
  IndexBuffer::AssignShared(IndexBuffer());
  p.vertices.Release();
  p.indices.Release();
  p.pVertexLock = p.pIndexLock = nullptr;
  p.uVertexBytes = p.uIndexBytes = 0;
}

const char* CreateSharedBuffers(IDirect3DDevice9* pDevice)
{
  PackState& p = Pack();
  IDirect3DVertexBuffer9* pVB = nullptr;
  // Without a device the call counts as failed and takes the same error path. Managed buffers are
  // kept by Direct3D across a device reset, so the packs need not be read again for one.
  HRESULT hr = pDevice ? pDevice->CreateVertexBuffer(p.uVertexBytes, 0, 0, D3DPOOL_MANAGED, &pVB, nullptr)
                       : D3DERR_INVALIDCALL;
  if (FAILED(hr)) {
    LogD3DError(hr, "%s(%d): Failed to allocate %s %s vertex buffer (%u Kb)", "reGrannyBinaryPack", __LINE__,
                "MANAGED", "", p.uVertexBytes / 1024);
    RenderDevice::SetResourceFailure();
    return "GrannyBinaryPack::InitMeshes: fail to create vertex buffer";
  }
  p.vertices.Attach(pVB, 0, p.uVertexBytes, 1);
  pVB->Release();  // the wrapper holds it now
  // No index data is no error here: the index wrapper stays empty, LockSharedBuffers skips it and
  // LoadMeshes later refuses to load.
  if (p.uIndexBytes == 0)
    return nullptr;
  IDirect3DIndexBuffer9* pIB = nullptr;
  hr = pDevice->CreateIndexBuffer(p.uIndexBytes, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &pIB, nullptr);
  if (FAILED(hr)) {
    // 512 indices of 2 bytes make one Kb, so 4096 bytes are reported as 4.
    LogD3DError(hr, "%s(%d): Failed to allocate %s %s index buffer (%u Kb)", "reGrannyBinaryPack", __LINE__,
                "MANAGED", "", p.uIndexBytes / 2 / 512);
    RenderDevice::SetResourceFailure();
    return "GrannyBinaryPack::InitMeshes: fail to create index buffer";
  }
  // The index wrapper takes a count of 16-bit indices, not bytes: 6 bytes are 3 indices.
  p.indices.Attach(pIB, 0, p.uIndexBytes / 2);
  pIB->Release();
  IndexBuffer::AssignShared(p.indices);  // the packed meshes' render ops bind it
  return nullptr;
}

// Locks both buffers over their whole length, for the worker to write into until Unlock.
const char* LockSharedBuffers()
{
  PackState& p = Pack();
  void* pData = nullptr;
  HRESULT hr = p.vertices.GetDeviceBuffer()->Lock(0, 0, &pData, 0);
  if (FAILED(hr)) {
    LogD3DError(hr, "VertexBuffer lock failed");
    return "GrannyBinaryPack::InitMeshes: fail to lock vertex buffer";
  }
  p.pVertexLock = static_cast<uint8_t*>(pData);
  if (!p.indices.GetDeviceBuffer())
    return nullptr;
  hr = p.indices.GetDeviceBuffer()->Lock(0, 0, &pData, 0);
  if (FAILED(hr)) {
    LogD3DError(hr, "IndexBuffer lock failed");
    // The vertex buffer must not stay locked when the pair is incomplete. pVertexLock still holds
    // the old address here; InitMeshes clears it through FailInitMeshes.
    p.vertices.GetDeviceBuffer()->Unlock();
    return "GrannyBinaryPack::InitMeshes: fail to lock index buffer";
  }
  p.pIndexLock = static_cast<uint8_t*>(pData);
  return nullptr;
}

// Adds in 64 bits, so that the sum over many folders can be compared with the limit before it is
// cut to 32.
uint64_t SumSizes(const std::vector<std::string>& paths)
{
  uint64_t uTotal = 0;
  for (const std::string& path : paths)
    uTotal += Corvel::FS::GetFileSize(path.c_str());
  return uTotal;
}

} // namespace

// The reference stays good for the whole run, but the wrapper behind it is empty before InitMeshes
// and after Clear.
VertexBuffer& SharedVertexBuffer() { return Pack().vertices; }
IndexBuffer& SharedIndexBuffer() { return Pack().indices; }

// Drops everything the packs hold. Entity data that uses packed meshes or animations must be
// released before, as LoadPackedAssets does, because the memory under them goes here.
void Clear()
{
  PackState& p = Pack();
  IndexBuffer::AssignShared(IndexBuffer());
  p.vertices.Release();
  p.indices.Release();
  p.pVertexLock = p.pIndexLock = nullptr;
  p.uVertexBytes = p.uIndexBytes = 0;
  // The registries go before the blocks, since their entries use the records where they lie in
  // that memory.
  g_PackedRenderAnims.clear();
  g_PackedMeshes.clear();
  p.pAnimBlock.reset();
  p.pMeshBlock.reset();
  p.uAnimCapacity = p.uMeshCapacity = 0;
}

// Builds the path lists, measures the files and goes on through AllocateBlocks to InitMeshes, so
// on success the buffers are locked and ready for LoadMeshes. Registries filled from an earlier
// load must be cleared first, as the old blocks are freed.
const char* Load(const std::vector<std::string>& folders)
{
  PackState& p = Pack();
  p.folders = folders;
  p.animPaths.clear(), p.vbPaths.clear(), p.ibPaths.clear(), p.meshPaths.clear();
  uint64_t uAnimBytes = 0, uMeshBytes = 0;
  for (const std::string& folder : folders) {
    // The names are appended directly, so a folder must end in "/" or be empty.
    p.animPaths.push_back(folder + "animations" + ".bin");
    p.vbPaths.push_back(folder + "meshes.vb" + ".bin");
    p.ibPaths.push_back(folder + "meshes.ib" + ".bin");
    p.meshPaths.push_back(folder + "meshes.gr2" + ".bin");
    // Room for each file to start on 4 bytes.
    uAnimBytes += Corvel::FS::GetFileSize(p.animPaths.back().c_str()) + 4;
    uMeshBytes += Corvel::FS::GetFileSize(p.meshPaths.back().c_str()) + 4;
  }
  return AllocateBlocks(uAnimBytes, uMeshBytes);
}

// A null folder stands for the root, like an empty one.
const char* Load(const char* pFolder) { return Load(std::vector<std::string>{pFolder ? pFolder : ""}); }

// Makes both blocks or neither. The path lists must be set already, because InitMeshes measures
// the buffer files from them.
const char* AllocateBlocks(uint64_t uAnimationBytes, uint64_t uMeshBytes)
{
  PackState& p = Pack();
  p.pAnimBlock.reset();
  p.pMeshBlock.reset();
  if (uAnimationBytes <= kMaxBlockBytes && uMeshBytes <= kMaxBlockBytes) {
    // Dividing by 4 and adding 1 covers a remainder and keeps an empty block non-null: 10 bytes
    // take 3 words, 0 bytes take 1.
    p.pAnimBlock.reset(new (std::nothrow) uint32_t[uAnimationBytes / 4 + 1]);
    p.pMeshBlock.reset(new (std::nothrow) uint32_t[uMeshBytes / 4 + 1]);
  }
  if (!p.pAnimBlock || !p.pMeshBlock) {
    p.pAnimBlock.reset();
    p.pMeshBlock.reset();
    return kNotReady;
  }
  p.uAnimCapacity = uAnimationBytes;
  p.uMeshCapacity = uMeshBytes;
  return InitMeshes();
}

// Sizes, creates and locks the shared buffers. Null is also the answer when there is no vertex
// data; the locked pointers then stay null and only animations get loaded.
const char* InitMeshes()
{
  PackState& p = Pack();
  p.vertices.Release();
  p.indices.Release();
  p.pVertexLock = p.pIndexLock = nullptr;
  uint64_t uVertexBytes = SumSizes(p.vbPaths), uIndexBytes = SumSizes(p.ibPaths);
  p.uVertexBytes = p.uIndexBytes = 0;
  if (uVertexBytes == 0) {
    // Records without vertices to draw from: none of them is loaded.
    if (SumSizes(p.meshPaths) != 0)
      for (const std::string& path : p.vbPaths)
        CR_PRINT_ERROR(Corvel::g_chDebug, "GrannyBinaryPack: %s is missing or empty: no packed mesh is loaded\n",
                       path.c_str());
    return nullptr;
  }
  // Each file is checked by itself, because files of 3 and 5 bytes add up to an even 8 and would
  // still start the second file in the middle of an index.
  for (const std::string& path : p.ibPaths)
    if (Corvel::FS::GetFileSize(path.c_str()) % 2) {
      CR_PRINT_ERROR(Corvel::g_chDebug, "GrannyBinaryPack::InitMeshes: %s holds an odd number of bytes\n", path.c_str());
      FailInitMeshes(kOddIndexData);
      return kOddIndexData;
    }
  if (uVertexBytes > kMaxBlockBytes || uIndexBytes > kMaxBlockBytes) {
    FailInitMeshes(kDataTooLarge);
    return kDataTooLarge;
  }
  p.uVertexBytes = uint32_t(uVertexBytes);
  p.uIndexBytes = uint32_t(uIndexBytes);
  const char* err = CreateSharedBuffers(VertexBuffer::GetDevice());
  if (!err)
    err = LockSharedBuffers();
  if (err)
    FailInitMeshes(err);
  return err;
}

// Reads the buffer data and all record files first, then builds a mesh from each record in place.
// A bad record is reported and skipped, while a damaged stream ends the load and leaves the meshes
// registered so far.
const char* LoadMeshes()
{
  PackTimer timer("GrannyBinaryPack :: LoadMeshes");
  PackState& p = Pack();
  if (!p.pVertexLock)
    return nullptr;
  if (!p.pIndexLock) {
    CR_PRINT_ERROR(Corvel::g_chDebug, "Instancing method requires 16bpp index buffers\n");
    return "IB missing error";
  }
  if (const char* err = ReadBufferData())
    return err;
  std::vector<PackRange> ranges;
  uint8_t* pBlock = reinterpret_cast<uint8_t*>(p.pMeshBlock.get());
  if (const char* err = ReadRecordFiles(p.meshPaths, pBlock, p.uMeshCapacity, ranges))
    return err;
  // One cursor serves all records of all folders; only the image and its length are set anew for
  // each, and the rest carries over from record to record.
  PackedMeshCursor cursor;
  cursor.pVertices = &p.vertices;
  cursor.pIndices = &p.indices;
  cursor.uVertexBytes = p.uVertexBytes;
  cursor.uIndexBytes = p.uIndexBytes;
  for (const PackRange& range : ranges) {
    uint32_t uRecord = 0;
    const char* err = WalkRecords(pBlock, range, "GrannyBinaryPack :: LoadMeshes", [&](uint8_t* pImage, uint32_t uLen) {
      Corvel::RCPtr<GrannyMesh> mesh(new GrannyMesh);
      cursor.pData = pImage;
      cursor.uLength = uLen;
      ++uRecord;
      // With a null image LoadInplace does not run, so the cursor may still hold an earlier
      // record's name; the message then says "unnamed".
      if (!pImage || !mesh->LoadInplace(cursor)) {
        CR_PRINT_ERROR(Corvel::g_chDebug,
                       "GrannyBinaryPack :: LoadMeshes: mesh inplace load failed! (mesh '%s', record %u of %s: %s)\n",
                       pImage && !cursor.name.empty() ? cursor.name.c_str() : "unnamed", uRecord,
                       range.pPath->c_str(), pImage ? cursor.why.c_str() : "the record is not on 4 bytes");
        return;
      }
      RegisterMesh(mesh.Get(), *range.pFolder);
    });
    if (err)
      return err;
  }
  return nullptr;
}

// Unlike LoadMeshes, it reads one file and walks it before reading the next, so the animations of
// earlier folders stay registered when a later file fails.
const char* LoadAnimations()
{
  PackTimer timer("GrannyBinaryPack :: LoadAnimations");
  PackState& p = Pack();
  uint8_t* pBlock = reinterpret_cast<uint8_t*>(p.pAnimBlock.get());
  uint64_t uAt = 0;
  // Without a block, after a failed AllocateBlocks, there is nothing to do and the answer is null.
  for (size_t i = 0; i < p.animPaths.size() && pBlock; ++i) {
    uint32_t uSize = 0;
    // With several folders one may lack animations and is skipped without using room. A single
    // folder's missing file goes on to the read and comes back as its error.
    if (!Corvel::FS::Exists(p.animPaths[i].c_str()) && p.animPaths.size() > 1)
      continue;
    if (const char* err = ReadPackFile(p.animPaths[i], pBlock + uAt, p.uAnimCapacity - uAt, uSize))
      return err;
    PackRange range{uint32_t(uAt), uint32_t(uAt + uSize), &p.folders[i], &p.animPaths[i]};
    uint32_t uRecord = 0;
    const char* err = WalkRecords(pBlock, range, "GrannyBinaryPack :: LoadAnimations", [&](uint8_t* pImage, uint32_t uLen) {
      Corvel::RCPtr<GrannyAnim> anim(new GrannyAnim);
      ++uRecord;
      if (pImage && anim->LoadInplace(pImage, uLen))
        RegisterAnimation(anim.Get());
      else
        CR_PRINT_ERROR(Corvel::g_chDebug, "GrannyBinaryPack :: LoadAnimations: animation record %u of %s not loaded\n",
                       uRecord, range.pPath->c_str());
    });
    if (err)
      return err;
    uAt = (uAt + uSize + 3) & ~uint64_t(3);
  }
  return nullptr;
}

// The index buffer is locked only together with the vertex buffer, hence the nesting. Clearing the
// pointers makes a second call do nothing.
void Unlock()
{
  PackState& p = Pack();
  if (p.pVertexLock) {
    LogD3DError(p.vertices.GetDeviceBuffer()->Unlock(), "VertexBuffer unlock failed");
    if (p.pIndexLock)
      LogD3DError(p.indices.GetDeviceBuffer()->Unlock(), "IndexBuffer unlock failed");
  }
  p.pVertexLock = p.pIndexLock = nullptr;
}

std::vector<std::string> FindFolders(const char* pMainFolder)
{
  // The main folder is entered first and unconditionally, so the list has at least one entry, and
  // its meshes are registered before those of the other folders.
  std::vector<std::string> folders{pMainFolder ? pMainFolder : ""};
  Corvel::RCPtr<Corvel::FS::IEnum> entry;
  if (!Corvel::FS::Exists("dlc/binassets") || Corvel::FS::FindFirst(entry, "dlc/binassets") || !entry)
    return folders;
  for (; entry->IsValid(); entry->Next())
    if (entry->GetAttributes() & Corvel::FS::ATTR_DIRECTORY)
      folders.push_back(std::string(entry->GetPath()) + "/");
  return folders;
}

// Results of the single steps are not passed on; a failed Load leaves null pointers that the two
// record loads check for.
void LoadPackedAssets(const char* pMainFolder)
{
  ReleaseAllStateRenderData();
  Clear();
  std::vector<std::string> folders = FindFolders(pMainFolder);
  if (folders.size() > 1)
    Load(folders);
  else
    Load(folders[0].c_str());
  // A null answer means success, so animations are loaded only if LoadMeshes reported no error.
  std::thread worker([] {
    if (!LoadMeshes())
      LoadAnimations();
  });
  // The worker writes into the locked buffers and the registries, so it has to end before Unlock
  // and before precaching looks anything up.
  worker.join();
  Unlock();
  PrecacheEntityStates();
}

} // namespace Vistra::GrannyBinaryPack
