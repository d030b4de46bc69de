// The effects the material-kind table names, read from the demo's boot pack
// through the engine's file system and include handler as the shader cache
// compiles them: every kind and pass, with the keys the demo's materials
// give and the keys model meshes give (each packed vertex format, skinned
// and instanced), under both deferred types and the shadow storages. They
// compile everywhere; on GL every pass of every variant also links.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/gl/testGLDevice.h"
#include "Corvel/fs/fsDispatch.h"
#include "Corvel/fs/fsFacade.h"
#include "Corvel/fs/fsTrans.h"
#include "Corvel/fs/fsWinFS.h"
#include "Corvel/os/osFolder.h"
#include "Vistra/device/vdEffect.h"
#include "Vistra/material/mtMaterialManager.h"
#include "Vistra/material/mtMaterialPersist.h"
#include "Vistra/material/mtMaterialWriter.h"
#include "Vistra/shader/reShader.h"
#include "Vistra/shader/reShaderKey.h"
#include "Vistra/shader/reTechniqueTable.h"

using namespace Vistra;

namespace {

const char* const kKinds[] = {"mesh-phong", "projected-decal", "water-object", "oil-spill", "baked-grass", "road"};

// The pass bits the frame adds to a reduced key: forward, the deferred
// passes of type 2 (DS) and type 1 (DL), the light buffer stored as
// exp2(-light) or not; the shadow pass with an ordinary or exponential map.
const uint32_t kForwardBits[] = {0};
const uint32_t kDeferredBits[] = {0x10, 0x10 | 0x40, 0x8, 0x8 | 0x40};
const uint32_t kShadowBits[] = {0, 0x20};

// The demo's material descriptions as the engine resolves them.
std::vector<MaterialRecord> DemoMaterials()
{
  std::ifstream in(std::string(VERDANO_SOURCE_DIR) + "/demo/materials/demo.xml");
  std::stringstream text;
  text << in.rdbuf();
  MaterialPersist reader;
  EXPECT_EQ(ReadMaterialXml(text.str(), reader), nullptr);
  MaterialSetFiles files = BuildMaterialSet(MaterialEntriesFromXml(reader, "demo"));
  const size_t uCount = (files.Records.size() - 8) / sizeof(MaterialFileRecord);
  std::vector<MaterialRecord> out(uCount);
  for (size_t i = 0; i < uCount; ++i) {
    MaterialFileRecord record;
    std::memcpy(&record, files.Records.data() + 8 + i * sizeof(record), sizeof(record));
    EXPECT_TRUE(ResolveMaterialRecord(out[i], record, reinterpret_cast<const char*>(files.Strings.data()) + 8,
                                      files.Strings.size() - 8, nullptr, 32));
  }
  EXPECT_FALSE(out.empty());
  return out;
}

struct Variant
{
  Corvel::StrID effect;
  ShaderKey key;
  std::string what;
};

// Every (effect, key) the kinds ask for with the given material keys, once.
void AddVariants(std::map<std::string, Variant>& out, Corvel::StrID kind, const ShaderKey& material,
                 const std::string& what)
{
  for (int nType : {1, 2}) {
    const int nWas = GetActiveDeferredType();
    SetActiveDeferredType(nType);
    for (int nPass = 0; nPass < 4; ++nPass) {
      ShaderKey key = material;
      const Corvel::StrID effect = GetTechniqueEffect(key, nPass, kind);
      if (effect.IsEmpty())
        continue;
      const uint32_t* pBegin = nPass == 0 ? std::begin(kForwardBits) : nPass == 3 ? std::begin(kShadowBits)
                                                                                   : std::begin(kDeferredBits);
      const uint32_t* pEnd = nPass == 0 ? std::end(kForwardBits) : nPass == 3 ? std::end(kShadowBits)
                                                                               : std::end(kDeferredBits);
      for (const uint32_t* p = pBegin; p != pEnd; ++p) {
        ShaderKey variant = key;
        variant.PassBits |= *p;
        variant.TargetBits |= 0x80; // DEPTH_INTZ, as the device reports it
        const std::string name = std::string(effect.c_str()) + FormatShaderDefines(variant);
        out.emplace(name, Variant{effect, variant, what + " " + kind.c_str() + " pass " + std::to_string(nPass)});
      }
    }
    SetActiveDeferredType(nWas);
  }
}

std::vector<Variant> KindEffectVariants()
{
  std::map<std::string, Variant> variants;
  for (const MaterialRecord& m : DemoMaterials()) {
    ShaderKey key = m.Key;
    key.GeometryBits &= 0x00FFFFFF; // the plain variant; the instanced one below
    AddVariants(variants, m.Kind, key, m.Name.c_str());
    if (m.Key.GeometryBits >> 24)
      AddVariants(variants, m.Kind, m.Key, m.Name.c_str());
  }
  // Model meshes: the kind's material with each packed vertex format, the
  // skinned formats with four bones, the others instanced 32 at a time.
  const int kSkinned[] = {7, 8, 9, 10, 13};
  for (const char* pKind : kKinds)
    for (int nFormat = 0; nFormat < 14; ++nFormat) {
      ShaderKey key;
      key.MaterialBits = 0x1 | 0x10000; // DIFFUSEMAP, ALPHATEST
      if (std::string(pKind) == "projected-decal")
        key.Defines = Corvel::StrID("|DEPTHSMOOTH|DECAL");
      if (std::string(pKind) == "road")
        key.Defines = Corvel::StrID("|ROAD");
      key.GeometryBits = uint32_t(nFormat + 1) << 7;
      const bool bSkinned = std::find(std::begin(kSkinned), std::end(kSkinned), nFormat) != std::end(kSkinned);
      key.GeometryBits |= bSkinned ? 4u << 12 : 31u << 24;
      AddVariants(variants, Corvel::StrID(pKind), key, "format " + std::to_string(nFormat));
    }
  std::vector<Variant> out;
  for (auto& [name, v] : variants)
    out.push_back(v);
  return out;
}

// The demo's boot pack as the root of the engine's file system.
struct BootPackRoot
{
  BootPackRoot()
  {
    Corvel::RCPtr<Corvel::IFileSystem> disk;
    Corvel::CreateWinFS(disk);
    Corvel::RCPtr<Corvel::IDispatchFS> root = Corvel::CreateDispatchFS();
    root->Mount(
        Corvel::CreateTransFS((std::string(VERDANO_SOURCE_DIR) + "/demo/packs/Packs/Boot/Base.qpk.d/").c_str(), disk),
        "");
    Corvel::FS::ClearDecoders();
    Corvel::FS::Init(root.Get());
  }
  ~BootPackRoot() { Corvel::FS::Done(); }
};

TEST(KindEffects, EveryVariantOfTheDemoCompiles)
{
  BootPackRoot root;
  const std::vector<Variant> variants = KindEffectVariants();
  for (const Variant& v : variants) {
    Shader shader;
    std::vector<uint8_t> blob;
    EXPECT_TRUE(shader.CompileEffect(v.effect.c_str(), &blob, v.key))
        << v.what << ": " << v.effect.c_str() << FormatShaderDefines(v.key);
  }
}

TEST(KindEffects, EveryVariantLinksOnGL)
{
  std::unique_ptr<RenderDevice> pDevice;
  StandardParams block;
  block.Reset();
  std::string renderer;
  if (!Verdano::Test::StartGLDevice(renderer, pDevice, block, 16, 16)) {
    Verdano::Test::StopGLDevice(pDevice);
    return;
  }
  {
    BootPackRoot root;
    uint32_t uSerial = 7000;
    for (const Variant& v : KindEffectVariants()) {
      const std::string name = v.what + ": " + v.effect.c_str() + FormatShaderDefines(v.key);
      Shader shader;
      std::vector<uint8_t> blob;
      ASSERT_TRUE(shader.CompileEffect(v.effect.c_str(), &blob, v.key)) << name;
      ASSERT_TRUE(shader.LoadEffect(v.key, v.effect, blob.data(), uint32_t(blob.size()), ++uSerial, false)) << name;
      vd3d::ID3DXEffect* pFx = shader.GetEffect();
      vd3d::UINT uPasses = 0;
      ASSERT_EQ(pFx->Begin(&uPasses, 0), vd3d::S_OK) << name;
      EXPECT_GE(uPasses, 1u) << name;
      for (vd3d::UINT i = 0; i < uPasses; ++i) {
        EXPECT_EQ(pFx->BeginPass(i), vd3d::S_OK) << name << " pass " << i;
        pFx->EndPass();
      }
      pFx->End();
    }
  }
  Verdano::Test::StopGLDevice(pDevice);
}

} // namespace
