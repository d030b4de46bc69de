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
#include "Corvel/core/crVector.h"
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

// A 16 x 16 GL device, started for each test and stopped after it.
struct KindEffectsGL : ::testing::Test
{
  std::unique_ptr<RenderDevice> pDevice;
  StandardParams block;
  bool bStarted = false;

  void SetUp() override
  {
    block.Reset();
    std::string renderer;
    bStarted = Verdano::Test::StartGLDevice(renderer, pDevice, block, 16, 16);
  }
  void TearDown() override { Verdano::Test::StopGLDevice(pDevice); }
};

TEST_F(KindEffectsGL, EveryVariantLinksOnGL)
{
  if (!bStarted)
    return;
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
}

// The compiled and loaded variant of an effect on the current device.
bool LoadVariant(Shader& shader, const char* pEffect, const ShaderKey& key)
{
  std::vector<uint8_t> blob;
  return shader.CompileEffect(pEffect, &blob, key) &&
         shader.LoadEffect(key, Corvel::StrID(pEffect), blob.data(), uint32_t(blob.size()), 7900, false);
}

// Vertices of the two layouts: plain floats, and model format NUV (short4
// position in thousandths through UnpackCoef, short2 texture coordinates in
// 1/4000, the normal packed into a colour).
struct PlainVertex
{
  float pos[3], normal[3], uv[2];
};
struct PackedVertex
{
  int16_t pos[4], uv[2];
  uint32_t uNormal;
};

TEST_F(KindEffectsGL, ForwardMeshDrawsItsDiffuseMapLitThroughTheNormal)
{
  using namespace vd3d;
  if (!bStarted)
    return;
  IDirect3DDevice9* d = RenderDevice::GetDevice();
  // The map: red on the left half, blue on the right.
  IDirect3DTexture9* pTexture = nullptr;
  ASSERT_EQ(d->CreateTexture(16, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &pTexture, nullptr), S_OK);
  D3DLOCKED_RECT locked;
  ASSERT_EQ(pTexture->LockRect(0, &locked, nullptr, 0), S_OK);
  for (uint32_t y = 0; y < 16; ++y)
    for (uint32_t x = 0; x < 16; ++x)
      static_cast<uint32_t*>(locked.pBits)[y * (locked.Pitch / 4) + x] = x < 8 ? 0xFFFF0000u : 0xFF0000FFu;
  pTexture->UnlockRect(0);
  const D3DVERTEXELEMENT9 kPlain[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
                                      {0, 12, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_NORMAL, 0},
                                      {0, 24, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 0},
                                      D3DDECL_END()};
  const D3DVERTEXELEMENT9 kPacked[] = {{0, 0, D3DDECLTYPE_SHORT4, 0, D3DDECLUSAGE_POSITION, 0},
                                       {0, 8, D3DDECLTYPE_SHORT2, 0, D3DDECLUSAGE_TEXCOORD, 0},
                                       {0, 12, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 0},
                                       D3DDECL_END()};
  // Clip-space corners (World and ViewProjection stay identity), facing +z.
  const float kCorner[4][4] = {{-1, -1, 0, 1}, {1, -1, 1, 1}, {-1, 1, 0, 0}, {1, 1, 1, 0}};
  PlainVertex plain[4];
  PackedVertex packed[4];
  for (int i = 0; i < 4; ++i) {
    plain[i] = {{kCorner[i][0], kCorner[i][1], 0.5f}, {0.0f, 0.0f, 1.0f}, {kCorner[i][2], kCorner[i][3]}};
    packed[i] = {{int16_t(kCorner[i][0] * 1000), int16_t(kCorner[i][1] * 1000), 500, 0},
                 {int16_t(kCorner[i][2] * 4000), int16_t(kCorner[i][3] * 4000)},
                 0x007F7FFEu}; // (0, 0, 1) at scale 127, bias 127
  }
  struct Case
  {
    const char* pWhat;
    const D3DVERTEXELEMENT9* pElements;
    const void* pVertices;
    uint32_t uStride;
    uint32_t uGeometry;
    Corvel::Vec4F unpack;
  };
  const Case cases[] = {
      {"plain", kPlain, plain, sizeof(PlainVertex), 0, {0.0f, 0.0f, 0.0f, 0.0f}},
      {"packed NUV", kPacked, packed, sizeof(PackedVertex), 1u << 7, {0.0f, 0.0f, 0.0f, 0.001f}},
  };
  for (const Case& c : cases) {
    BootPackRoot root;
    ShaderKey key;
    key.MaterialBits = 0x1; // DIFFUSEMAP
    key.GeometryBits = c.uGeometry;
    Vistra::Shader shader;
    ASSERT_TRUE(LoadVariant(shader, "shaders/vistra/meshshader.fx", key)) << c.pWhat;
    ID3DXEffect* pFx = shader.GetEffect();
    const Corvel::Mat4F identity = Corvel::Mat4Identity();
    // The sun straight down on the quad at full strength (0.35 ambient +
    // 0.65), the eye far to the side so no highlight shows.
    const Corvel::Vec4F sun{0.0f, 0.0f, 1.0f, 0.0f}, colour{0.65f, 0.65f, 0.65f, 1.0f}, eye{1e4f, 0.0f, 0.0f, 1.0f};
    pFx->SetMatrix(pFx->GetParameterByName(nullptr, "World"), reinterpret_cast<const D3DXMATRIX*>(&identity));
    pFx->SetMatrix(pFx->GetParameterByName(nullptr, "ViewProjection"), reinterpret_cast<const D3DXMATRIX*>(&identity));
    pFx->SetVector(pFx->GetParameterByName(nullptr, "SunDirWorld"), reinterpret_cast<const D3DXVECTOR4*>(&sun));
    pFx->SetVector(pFx->GetParameterByName(nullptr, "SunColor"), reinterpret_cast<const D3DXVECTOR4*>(&colour));
    pFx->SetVector(pFx->GetParameterByName(nullptr, "EyePosWorld"), reinterpret_cast<const D3DXVECTOR4*>(&eye));
    pFx->SetVector(pFx->GetParameterByName(nullptr, "UnpackCoef"), reinterpret_cast<const D3DXVECTOR4*>(&c.unpack));
    pFx->SetTexture(pFx->GetParameterByName(nullptr, "DiffuseMap"), pTexture);
    IDirect3DVertexDeclaration9* pDecl = nullptr;
    ASSERT_EQ(d->CreateVertexDeclaration(c.pElements, &pDecl), S_OK);
    pDevice->BindRenderTarget(0, 0x1);
    pDevice->SetClearColor(0xFF000000u);
    pDevice->Clear(0x1);
    pDevice->BeginScene();
    d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    d->SetRenderState(D3DRS_ZENABLE, 0);
    d->SetVertexDeclaration(pDecl);
    UINT uPasses = 0;
    pFx->Begin(&uPasses, 0);
    pFx->BeginPass(0);
    EXPECT_EQ(d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, c.pVertices, c.uStride), S_OK) << c.pWhat;
    pFx->EndPass();
    pFx->End();
    pDevice->EndScene();
    const uint32_t uLeft = pDevice->GetPixelColor(3, 8), uRight = pDevice->GetPixelColor(12, 8);
    for (auto [uPixel, uWant] : {std::pair{uLeft, 0xFF0000u}, std::pair{uRight, 0x0000FFu}})
      for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(int(uPixel >> (8 * k) & 0xFF), int(uWant >> (8 * k) & 0xFF), 3)
            << c.pWhat << std::hex << " pixel " << uPixel;
    d->SetVertexDeclaration(nullptr);
    pDecl->Release();
  }
  pTexture->Release();
}

} // namespace
