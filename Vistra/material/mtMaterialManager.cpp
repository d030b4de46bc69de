// Loading material sets and looking materials up by name.
#include "Vistra/material/mtMaterialManager.h"

#include <algorithm>
#include <cstring>

#include "Corvel/core/crChannels.h"
#include "Corvel/core/crDebug.h"
#include "Corvel/fs/fsFacade.h"
#include "Corvel/fs/fsFileSystem.h"
#include "Vistra/material/mtMaterialFile.h"
#include "Vistra/texture/txTextureManager.h"

namespace Vistra {

namespace {

// Largest material file taken whole into memory; set files are far smaller.
constexpr uint32_t kMaxMaterialFileBytes = 64u << 20;

// The size is checked before the vector grows, so an oversized file costs no allocation. An empty
// file counts as read and leaves an empty vector, which the callers' own header checks have to
// deal with.
Corvel::ErrorCategory ReadWhole(const std::string& path, std::vector<uint8_t>& bytes)
{
  Corvel::RCPtr<Corvel::IBlock> block;
  if (Corvel::ErrorCategory err = Corvel::FS::Open(block, path.c_str(), Corvel::FS::OPEN_READ))
    return err;
  uint32_t uSize = block->GetSize();
  if (uSize > kMaxMaterialFileBytes)
    return Corvel::SetError(Corvel::Err::InvalidFormat, "Material file too large %s", path.c_str());
  bytes.resize(uSize);
  return uSize ? block->Read(0, bytes.data(), uSize) : nullptr;
}

// The comparison is strict, so a name that consists of the ending alone does not match; something
// must stand before it.
bool EndsWith(const std::string& text, const char* pEnd)
{
  size_t uLength = strlen(pEnd);
  return text.size() > uLength && text.compare(text.size() - uLength, uLength, pEnd) == 0;
}

// A set's records without its name table, or no set at all: every material
// of it falls back to the error material, which is worth a line each.
void ReportMissingSets(const std::vector<std::string>& paths, const std::vector<std::string>& parts,
                       const char* pFolder)
{
  for (const std::string& part : parts) {
    // "a.mtlbin.materials" becomes "a.mtlbin", the form in which LoadAll collects paths. The cut
    // cannot underflow because LoadAll only passes parts that end in ".mtlbin.materials".
    std::string set = part.substr(0, part.size() - strlen(".materials"));
    if (std::find(paths.begin(), paths.end(), set) == paths.end())
      CR_PRINT_ERROR(Corvel::g_chVistra, "Failed loading binary materials from %s (File Not Found)\n", set.c_str());
  }
  if (paths.empty() && parts.empty())
    CR_PRINT_ERROR(Corvel::g_chVistra, "No binary materials in %s: every material is the error material\n", pFolder);
}

// Reads four bytes in the machine's byte order, through memcpy because the offset need not be
// aligned. A word that does not fit whole reads as 0: in an 8-byte buffer offset 4 works, offset 5
// gives 0.
uint32_t Word(const std::vector<uint8_t>& bytes, size_t uOffset)
{
  uint32_t u = 0;
  if (uOffset + 4 <= bytes.size())
    memcpy(&u, bytes.data() + uOffset, 4);
  return u;
}

class TextureManagerSource final : public IMaterialTextures
{
public:
  explicit TextureManagerSource(TextureManager& manager) : m_Manager(manager) {}
  int32_t GetTextureHandle(const char* pPath, bool bStream) override
  {
    return m_Manager.GetTextureHandle(pPath, bStream ? 1 : 0);
  }
  void ReleaseTexture(int32_t nHandle) override { m_Manager.ReleaseTexture(nHandle); }

private:
  // Held by reference and not owned, so the texture manager must outlive this adapter.
  TextureManager& m_Manager;
};

} // namespace

std::unique_ptr<IMaterialTextures> MaterialTexturesOver(TextureManager& manager)
{
  return std::make_unique<TextureManagerSource>(manager);
}

// pTextures is borrowed and must outlive the manager, whose destructor still releases handles
// through it. A cap of 0 or below becomes 1.
MaterialManager::MaterialManager(IMaterialTextures* pTextures, int32_t nInstanceCap)
    : m_pTextures(pTextures), m_nInstanceCap(nInstanceCap < 1 ? 1 : nInstanceCap)
{
}

MaterialManager::~MaterialManager()
{
  for (auto& set : m_Sets)
    for (MaterialRecord& record : set->Records)
      ReleaseRecord(record);
  // The error sub-materials are reached through the SubMaterials pointer; their array is a member
  // and so still exists while this body runs.
  ReleaseRecord(m_ErrorMaterial);
}

// Each handle is set to -1 once given back, so releasing a record twice releases its textures only
// once. The recursion covers sub-materials held through a pointer; those that merely follow their
// parent in a set are reached by the caller's loop over the records.
void MaterialManager::ReleaseRecord(MaterialRecord& record)
{
  for (int32_t& h : record.Textures) {
    if (h != -1 && m_pTextures)
      m_pTextures->ReleaseTexture(h);
    h = -1;
  }
  record.Key = ShaderKey();
  if (record.SubMaterials)
    for (uint32_t i = 0; i < record.SubMaterialCount; ++i)
      ReleaseRecord(record.SubMaterials[i]);
}

void MaterialManager::InitErrorMaterial()
{
  m_ErrorMaterial = MaterialRecord();
  m_ErrorMaterial.Name = Corvel::StrID(kErrorName);
  m_ErrorMaterial.Kind = Corvel::StrID("mesh-phong");
  m_ErrorMaterial.Key.GeometryBits = 128;
  // The error material is a lone member with no records behind it, so its sub-materials need an
  // array of their own. With 32 of them, GetSubMaterial finds a record of its own for i from 1 to
  // 32, and GetSubMaterialCount gives 33.
  m_ErrorSubMaterials = std::make_unique<MaterialRecord[]>(kErrorSubMaterials);
  for (uint32_t i = 0; i < kErrorSubMaterials; ++i) {
    m_ErrorSubMaterials[i].Name = m_ErrorMaterial.Name;
    m_ErrorSubMaterials[i].Kind = m_ErrorMaterial.Kind;
    m_ErrorSubMaterials[i].Key.GeometryBits = 128;
  }
  m_ErrorMaterial.SubMaterialCount = kErrorSubMaterials;
  m_ErrorMaterial.SubMaterials = m_ErrorSubMaterials.get();
}

Corvel::ErrorCategory MaterialManager::LoadAll(IShaderCache*)
{
  // Comes before the folder is looked at, so lookups have their fallback even when the folder is
  // missing or no set loads.
  InitErrorMaterial();
  std::vector<std::string> paths, parts;
  Corvel::RCPtr<Corvel::FS::IEnum> entry;
  // Error categories are null on success, hence the negated FindFirst here and the break on a
  // non-null Next below.
  if (Corvel::FS::Exists(kFolder) && !Corvel::FS::FindFirst(entry, kFolder)) {
    while (entry->IsValid()) {
      const std::string name = entry->GetName();
      if (!(entry->GetAttributes() & Corvel::FS::ATTR_DIRECTORY) && EndsWith(name, ".mtlbin"))
        paths.push_back(entry->GetPath());
      else if (EndsWith(name, ".mtlbin.materials"))
        parts.push_back(std::string(entry->GetPath()));
      if (entry->Next())
        break;
    }
  }
  ReportMissingSets(paths, parts, kFolder);
  m_Sets.reserve(paths.size());
  for (const std::string& path : paths) {
    // Each set lives on the heap and only its pointer moves into m_Sets, so record addresses
    // handed out by FindMaterial stay valid as the list grows.
    auto set = std::make_unique<MaterialSet>();
    if (LoadMaterialSet(*set, path.c_str())) {
      // A set can fail halfway through resolving, with texture handles already taken by its
      // earlier records. They are given back here because the set never reaches m_Sets, where the
      // destructor would find it. If it failed before the records were sized, the loop has nothing
      // to do.
      for (MaterialRecord& record : set->Records)
        ReleaseRecord(record);
      const char* pDetail = Corvel::GetThreadErrorText();
      CR_PRINT_ERROR(Corvel::g_chVistra, "Failed loading binary materials from %s (%s)\n", path.c_str(),
                     pDetail ? pDetail : "");
      continue;
    }
    CR_PRINT(Corvel::g_chVistra, "Loaded materials %s: %zu records\n", path.c_str(), set->Records.size());
    m_Sets.push_back(std::move(set));
  }
  return nullptr;
}

// Reads the name table, then the records, then the strings, and resolves only when all three are
// in. The file records wait in the member m_Pending in between, so two loads on one manager must
// not overlap.
Corvel::ErrorCategory MaterialManager::LoadMaterialSet(MaterialSet& set, const char* pPath)
{
  set = MaterialSet();
  set.Path = pPath;
  if (Corvel::ErrorCategory err = ReadWhole(set.Path, set.NameBlock))
    return err;
  // Fixup works on the bytes of NameBlock, so that vector must not be resized or replaced while
  // Names is in use.
  if (Word(set.NameBlock, 0) != Corvel::SSVTable::kMagic || !set.Names.Fixup(set.NameBlock.data(), set.NameBlock.size()))
    return Corvel::SetError(Corvel::Err::InvalidFormat, "Failed parsing of materials SSV %s", pPath);
  if (Corvel::ErrorCategory err = ReadRecords(set.Path + ".materials"))
    return err;
  std::vector<uint8_t> strings;
  std::string stringsPath = set.Path + ".strings";
  if (Corvel::ErrorCategory err = ReadWhole(stringsPath, strings))
    return err;
  // ResolveSet subtracts the header size from the size of this buffer and relies on the minimum
  // checked here.
  if (strings.size() < kMaterialFileHeaderBytes || Word(strings, 0) != kMaterialStringsMagic)
    return Corvel::SetError(Corvel::Err::InvalidFormat, "Invalid header of materials strings file %s",
                            stringsPath.c_str());
  if (Word(strings, 4) != kMaterialStringsVersion)
    return Corvel::SetError(Corvel::Err::InvalidFormat, "Unsupported version of materials strings %s",
                            stringsPath.c_str());
  return ResolveSet(set, strings, stringsPath);
}

Corvel::ErrorCategory MaterialManager::ReadRecords(const std::string& path)
{
  Corvel::RCPtr<Corvel::IBlock> block;
  if (Corvel::ErrorCategory err = Corvel::FS::Open(block, path.c_str(), Corvel::FS::OPEN_READ))
    return err;
  uint32_t uHeader[2] = {};
  uint32_t uSize = block->GetSize();
  // The size test comes first: it guards the header reads and keeps the subtraction below from
  // wrapping.
  if (uSize < kMaterialFileHeaderBytes || block->Read(0, uHeader, 4) || uHeader[0] != kMaterialRecordsMagic)
    return Corvel::SetError(Corvel::Err::InvalidFormat, "Invalid header of materials file %s", path.c_str());
  if (block->Read(4, &uHeader[1], 4) || uHeader[1] != kMaterialRecordsVersion)
    return Corvel::SetError(Corvel::Err::InvalidFormat, "Unsupported version of materials file %s", path.c_str());
  if (uSize > kMaxMaterialFileBytes)
    return Corvel::SetError(Corvel::Err::InvalidFormat, "Material file too large %s", path.c_str());
  // Bytes after the last whole record are ignored: a file of 200 bytes has 192 after the header,
  // which makes one record of 160 and drops 32.
  size_t uCount = (uSize - kMaterialFileHeaderBytes) / sizeof(MaterialFileRecord);
  m_Pending.assign(uCount, DefaultMaterialFileRecord());
  if (uCount)
    if (Corvel::ErrorCategory err =
            block->Read(kMaterialFileHeaderBytes, m_Pending.data(), uint32_t(uCount * sizeof(MaterialFileRecord))))
      return err;
  return nullptr;
}

// Names must index records, and a multi-material's sub-materials must follow
// it inside the set; then every record is resolved against the pool.
Corvel::ErrorCategory MaterialManager::ResolveSet(MaterialSet& set, const std::vector<uint8_t>& strings,
                                                  const std::string& path)
{
  // The records are moved out at once, so m_Pending is empty again whichever way this method
  // returns.
  std::vector<MaterialFileRecord> pending = std::move(m_Pending);
  m_Pending.clear();
  // The 4-byte record indices stand after the table's header and 8 bytes for each name.
  const uint8_t* pValues = set.NameBlock.data() + Corvel::SSVTable::kHeaderBytes + 8 * size_t(set.Names.GetCount());
  for (uint32_t i = 0; i < set.Names.GetCount(); ++i) {
    uint32_t uValue;
    memcpy(&uValue, pValues + 4 * size_t(i), 4);
    if (uValue >= pending.size())
      return Corvel::SetError(Corvel::Err::InvalidFormat, "Material name %u points past the records of %s", i,
                              set.Path.c_str());
  }
  const char* pPool = reinterpret_cast<const char*>(strings.data()) + kMaterialFileHeaderBytes;
  size_t uPoolBytes = strings.size() - kMaterialFileHeaderBytes;
  // Sized once before resolving, so no record moves while the others are filled in, and a
  // material's sub-materials stay directly behind it.
  set.Records.resize(pending.size());
  for (size_t i = 0; i < pending.size(); ++i) {
    // The subtraction counts this record and those after it. With 5 records, record 3 leaves 2, so
    // one sub-material passes and two are refused. As i is below the size, the result is at least
    // 1 and a count of 0 passes.
    if (pending[i].SubMaterialCount >= pending.size() - i)
      return Corvel::SetError(Corvel::Err::InvalidFormat, "Material %zu has more sub-materials than %s holds", i,
                              set.Path.c_str());
    if (!ResolveMaterialRecord(set.Records[i], pending[i], pPool, uPoolBytes, m_pTextures, m_nInstanceCap))
      return Corvel::SetError(Corvel::Err::InvalidFormat, "Material %zu has a string outside %s", i, path.c_str());
  }
  return nullptr;
}

// Sets are asked in load order, so a name found in two sets gives the record of the one loaded
// first. A null name goes straight to the error material. Indexing without a check relies on
// ResolveSet having compared the table's values with the record count.
const MaterialRecord* MaterialManager::FindMaterial(const char* pName) const
{
  uint32_t uIndex = 0;
  if (pName)
    for (const auto& set : m_Sets)
      if (set->Names.Find(pName, &uIndex))
        return &set->Records[uIndex];
  return &m_ErrorMaterial;
}

uint32_t GetSubMaterialCount(const MaterialRecord& record) { return record.SubMaterialCount + 1; }

const MaterialRecord& GetSubMaterial(const MaterialRecord& record, uint32_t i)
{
  if (i == 0 || i > record.SubMaterialCount)
    return record;
  // Without a pointer the sub-materials are the next records in the same array, so the argument
  // must be the record inside its set; a copy has no such neighbours.
  return record.SubMaterials ? record.SubMaterials[i - 1] : (&record)[i];
}

} // namespace Vistra
