// Material sets: every "Materials/*.mtlbin" (with its ".materials" records
// and ".strings" pool) is loaded once at renderer start-up; afterwards any
// thread may look materials up by name without a lock, and the records stay
// where they are until the manager goes. A lookup never fails: unknown names
// get the built-in error material. A set that is damaged in any way (bad
// magic, version, sizes, offsets or counts) is dropped whole with its message.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Corvel/core/crError.h"
#include "Corvel/core/crNameTable.h"
#include "Corvel/core/crRefCounted.h"
#include "Vistra/shader/reMaterialRecord.h"

namespace Vistra {

class IShaderCache;
class Shader;
class TextureManager;
struct MaterialFileRecord;

// What materials need of the texture manager; tests hand in a fake.
class IMaterialTextures
{
public:
  virtual ~IMaterialTextures() = default;
  // The handle of the path (-1 for an empty one); bStream allows streaming.
  virtual int32_t GetTextureHandle(const char* pPath, bool bStream) = 0;
  virtual void ReleaseTexture(int32_t nHandle) = 0;
};

// The texture manager as the materials' texture source (mode 1 when streamed).
std::unique_ptr<IMaterialTextures> MaterialTexturesOver(TextureManager& manager);

class IMaterialManager
{
public:
  virtual ~IMaterialManager() = default;
  // Loads every set; returns null (failed sets are only logged).
  virtual Corvel::ErrorCategory LoadAll(IShaderCache* pCache) = 0;
  // The first loaded set's record of that name, else the error material; never null.
  virtual const MaterialRecord* FindMaterial(const char* pName) const = 0;
  virtual void Ignored(uint32_t) {}
};

// One loaded set: the name table block, its view, and the records.
struct MaterialSet
{
  std::string Path;
  std::vector<uint8_t> NameBlock;
  Corvel::SSVTable Names;
  std::vector<MaterialRecord> Records;
};

class MaterialManager final : public IMaterialManager
{
public:
  static constexpr const char* kFolder = "Materials";
  static constexpr const char* kErrorName = "error material";
  static constexpr uint32_t kErrorSubMaterials = 32;

  // nInstanceCap: the largest NumInstances a record keeps (at least 1).
  MaterialManager(IMaterialTextures* pTextures, int32_t nInstanceCap);
  ~MaterialManager() override;
  MaterialManager(const MaterialManager&) = delete;
  MaterialManager& operator=(const MaterialManager&) = delete;

  Corvel::ErrorCategory LoadAll(IShaderCache* pCache) override;
  const MaterialRecord* FindMaterial(const char* pName) const override;

  // Reads and resolves the set at pPath (a ".mtlbin" path) into set; null or
  // the error category, the detail in the thread's error text.
  Corvel::ErrorCategory LoadMaterialSet(MaterialSet& set, const char* pPath);

  const MaterialRecord& GetErrorMaterial() const { return m_ErrorMaterial; }
  size_t GetSetCount() const { return m_Sets.size(); }
  const MaterialSet& GetSet(size_t i) const { return *m_Sets[i]; }

private:
  void InitErrorMaterial();
  void ReleaseRecord(MaterialRecord& record);
  Corvel::ErrorCategory ReadRecords(const std::string& path);
  Corvel::ErrorCategory ResolveSet(MaterialSet& set, const std::vector<uint8_t>& strings, const std::string& path);

  MaterialRecord m_ErrorMaterial;
  std::unique_ptr<MaterialRecord[]> m_ErrorSubMaterials;
  std::vector<std::unique_ptr<MaterialSet>> m_Sets;
  std::vector<MaterialFileRecord> m_Pending; // file records between reading and resolving
  IMaterialTextures* m_pTextures;
  int32_t m_nInstanceCap;
};

// Resolves one file record against the string pool (bytes after its header):
// textures to handles, names to string IDs, the key's alpha-test and instance
// bits and its defines. False when an offset lies outside the pool.
bool ResolveMaterialRecord(MaterialRecord& out, const MaterialFileRecord& in, const char* pPool, size_t uPoolBytes,
                           IMaterialTextures* pTextures, int32_t nInstanceCap);
// Rebuilds Key.Defines from the flags, the blend mode and the special kind.
void BuildMaterialDefines(MaterialRecord& record);
// Sub-materials counting the material itself.
uint32_t GetSubMaterialCount(const MaterialRecord& record);
// Sub-material i (0 = the record itself); the record itself when i is out of range.
const MaterialRecord& GetSubMaterial(const MaterialRecord& record, uint32_t i);

// The option-table bits (low byte of OptionBits) of a draw with flags uDrawFlags.
uint16_t GetMaterialOptionBits(uint32_t uDrawFlags, const MaterialRecord& record);

// The effect file of a material kind in a pass, reducing the key for that
// pass; the empty ID when the kind has no effect there. The engine installs
// the material-kind effect table here; until then kinds map to nothing.
using MaterialKindEffectFn = Corvel::StrID (*)(Corvel::StrID kind, int nPass, ShaderKey& key);
void SetMaterialKindEffects(MaterialKindEffectFn fn);

// Picks the shader and the instanced shader for drawing the material in a
// pass. Off the render thread the cache creates nothing and a miss fails.
bool GetMaterialShaders(const MaterialRecord& record, int nPass, uint32_t uDrawFlags, Corvel::RCPtr<Shader>& shader,
                        Corvel::RCPtr<Shader>& instanced, bool bRenderThread);

} // namespace Vistra
