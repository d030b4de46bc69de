// The billboard atlas run: sprites of each billboarded class drawn through
// the eight pitch views into one target, saved, then again as normals.
#include "Vistra/scene/scBillboardGen.h"

#include <algorithm>
#include <cstring>

#include "Pelgin/entity/entClasses.h"
#include "Pelgin/entity/entEntity.h"
#include "Pelgin/ge/geObjectFlags.h"
#include "Pelgin/luaBase/luaClassManager.h"
#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/material/mtMaterialFile.h"
#include "Vistra/queue/rqRenderQueue.h"
#include "Vistra/render/reEngineFile.h"
#include "Vistra/render/reRenderDevice.h"
#include "Vistra/scene/scGameRenderObj.h"
#include "Vistra/scene/scSceneFrame.h"
#include "Vistra/shader/reShader.h"
#include "Vistra/shader/reShaderCache.h"
#include "Vistra/shader/reShaderKey.h"
#include "Vistra/shader/reStandardParams.h"

namespace Vistra {

using namespace vd3d;

namespace {

// Draws the sprites of billboarded classes into one render target and saves it as a colour atlas
// with an index, then as a normal atlas. GenerateBillboards gathers and sorts the classes and
// drives BillboardAtlasBuilder: Begin, RenderClass per class, Save, Restart, the same classes
// again as normals, Save, End. m_nSlot ties the passes together: it advances only when a class is
// drawn, so both passes must see the same classes in the same order. RenderClass borrows the
// shared parameter block and puts its old values back.
constexpr const char* kGenEffect = "shaders/vistra/genbb.fx";
constexpr uint32_t kGenSkinnedGeometry = 0x10; // the skinned vertex formats' geometry bit
constexpr uint32_t kGenDiffuseMap = 0x1;       // the material key's DIFFUSEMAP
constexpr uint32_t kAtlasClear = 0x007F7F7F;   // grey, alpha 0

// The sprites' background colours cycle for the whole program run, so that
// each sprite's extent shows in the atlas.
uint32_t NextSpriteBackground()
{
  // Neither Begin nor Restart resets the counter: after one class of 8 sprites the next sprite
  // gets 8 % 3 = 2, the third colour. The colours have a top byte of 0, so the background keeps
  // alpha 0.
  static uint32_t s_uCounter = 0;
  static const uint32_t kColours[3] = {0x000000FF, 0x0000FF00, 0x00FF0000};
  return kColours[s_uCounter++ % 3];
}

// The atlas's side-on projection: the view's x comes out mirrored across
// the sprite, its z is the sprite's height, and its y (towards the eye) is
// packed into the middle of the depth range.
Corvel::Mat4F AtlasProjection()
{
  // Laid out for row vectors, with the translation in the last row: depth is 0.3 * y + 0.5, so y
  // from -1 to 1 lands in 0.2 to 0.8. w stays 1, so there is no perspective.
  Corvel::Mat4F m;
  const float rows[4][4] = {{-1, 0, 0, 0}, {0, 0, 0.3f, 0}, {0, 1, 0, 0}, {0, 0, 0.5f, 1}};
  std::memcpy(m.m, rows, sizeof rows);
  return m;
}

} // namespace

int32_t BillboardStaticState(Pelgin::Entity& entity)
{
  // Starting from -1 asks for the first state, and a negative index ends the walk.
  for (int32_t i = entity.GetNextStateIdx(-1); i >= 0; i = entity.GetNextStateIdx(i)) {
    const Pelgin::Entity::State* p = entity.GetState(i);
    if (!p || p->m_AnimFile.empty())
      return i;
  }
  return -1;
}

BillboardAtlasBuilder::BillboardAtlasBuilder(RenderDevice& device, StandardParams& block)
  : m_Device(device), m_Block(block)
{
  m_Material.Name = Corvel::StrID("game/billboard");
  m_Material.Kind = Corvel::StrID("mesh-phong");
  m_Material.NumInstances = 1;
  m_Material.Flags = kMtlDepthWrite; // the sprites' parts hide one another
  // All 64 entries point at the one m_Material inside this builder, so a copied builder would hold
  // pointers into the other one.
  m_Materials.assign(64, &m_Material);
}

BillboardAtlasBuilder::~BillboardAtlasBuilder() { End(); }

bool BillboardAtlasBuilder::Begin(const BillboardLayout& layout)
{
  // Drops the target, queue and shaders of an earlier Begin, so that calling it again does not
  // leak the old target.
  End();
  m_Layout = layout;
  m_nSlot = 0;
  IDirect3DDevice9* pDevice = RenderDevice::GetDevice();
  IShaderCache* pCache = GetShaderCache();
  if (!pDevice || !pCache)
    return false;
  ShaderKey skinned;
  skinned.GeometryBits = kGenSkinnedGeometry;
  pCache->GetShader(m_Plain, Corvel::StrID(kGenEffect), ShaderKey(), true);
  pCache->GetShader(m_Skinned, Corvel::StrID(kGenEffect), skinned, true);
  // The sprites wear the parts' own diffuse maps, as the models in the world do.
  ShaderKey texPlain, texSkinned = skinned;
  texPlain.MaterialBits |= kGenDiffuseMap;
  texSkinned.MaterialBits |= kGenDiffuseMap;
  pCache->GetShader(m_TexPlain, Corvel::StrID(kGenEffect), texPlain, true);
  pCache->GetShader(m_TexSkinned, Corvel::StrID(kGenEffect), texSkinned, true);
  // Only the plain variant is required here; RenderClass checks the textured pair itself and does
  // without it when either is unusable.
  if (!m_Plain || !m_Plain->HasEffect())
    return false;
  m_pQueue.reset(CreateRenderQueue(pDevice));
  // The sprites' alpha marks what the mesh covers.
  if (m_pQueue)
    SetQueueAlphaWrites(*m_pQueue, true);
  RenderTargetDesc desc;
  desc.uWidth = uint32_t(std::max(layout.m_atlasWidth, 1));
  desc.uHeight = uint32_t(std::max(layout.m_atlasHeight, 1));
  desc.uColorKind = 1;
  desc.colorFormat = D3DFMT_A8R8G8B8;
  desc.uDepthKind = 2;
  desc.depthFormat = D3DFMT_D16;
  desc.name = "billboards";
  m_nTarget = m_Device.CreateRenderTarget(desc);
  // A target made before this return is still recorded in m_nTarget, and End deletes it by that
  // handle whatever m_bBegun says.
  if (m_nTarget < 0 || !m_pQueue)
    return false;
  // Must be set before Restart, which returns without clearing anything while it is false.
  m_bBegun = true;
  Restart();
  return true;
}

void BillboardAtlasBuilder::Restart()
{
  m_nSlot = 0;
  IDirect3DDevice9* pDevice = RenderDevice::GetDevice();
  if (!m_bBegun || !pDevice)
    return;
  m_Device.BindRenderTarget(m_nTarget, 0x3);
  // Clear only reaches the current viewport, and RenderClass leaves that on its last sprite, so
  // the whole target has to be selected first.
  m_Device.SetRenderTargetViewport(m_nTarget);
  pDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kAtlasClear, 1.0f, 0);
}

bool BillboardAtlasBuilder::RenderClass(const BillboardGenClass& c, int32_t nPass,
                                        std::vector<BillboardAssignment>* pIndex, std::vector<std::string>& messages)
{
  IDirect3DDevice9* pDevice = RenderDevice::GetDevice();
  if (!m_bBegun || !pDevice || !(c.uClassFlags & Pelgin::cfHasBillboard))
    return false;
  // Tested before any drawing; a class skipped here or below uses up no slot, so the slots stay
  // contiguous.
  if (m_nSlot >= m_Layout.SlotCount()) {
    messages.push_back("Class " + c.name + " not billboarded: no more room left in the billboard atlas");
    return false;
  }
  if (!c.pEntity)
    return false;
  const int32_t nState = BillboardStaticState(*c.pEntity);
  if (nState < 0) {
    messages.push_back("Class " + c.name + " has no static mesh state and can not not have billboard");
    return false;
  }
  Corvel::Point lo, hi;
  c.pEntity->GetStateBBox(nState, lo, hi);
  // The longest side of the box decides the scale, so one scale fits all eight views.
  const int32_t E = std::max({hi.x - lo.x, hi.y - lo.y, hi.z - lo.z});
  const std::optional<BillboardScale> scale = BillboardScaleForExtent(E);
  if (!scale) {
    messages.push_back("Class " + c.name + " not billboarded: it is less than 2 units across");
    return false;
  }
  // Textured drawing needs both variants, since the object may ask for either the skinned or the
  // plain one; otherwise null is passed and the untextured shaders serve alone.
  const bool bTextured = m_TexPlain && m_TexPlain->HasEffect() && m_TexSkinned && m_TexSkinned->HasEffect();
  const GameRenderObj::TexturedShaders textured{m_TexSkinned.Get(), m_TexPlain.Get(), nullptr, {}};
  std::unique_ptr<GameRenderObj> pObject(GameRenderObj::Create(c.pEntity, nState, 0, &m_Materials, m_Skinned.Get(),
                                                               m_Plain.Get(), 0, nullptr, nullptr,
                                                               bTextured ? &textured : nullptr));
  if (!pObject) {
    messages.push_back("Class " + c.name + " is missing render data in it's default state.");
    return false;
  }
  pObject->Update(Corvel::Mat4Identity(), 0);
  const float centre[3] = {float((lo.x + hi.x) / 2) * 0.01f, float((lo.y + hi.y) / 2) * 0.01f,
                           float((lo.z + hi.z) / 2) * 0.01f};
  for (Shader* p : {m_Plain.Get(), m_Skinned.Get(), m_TexPlain.Get(), m_TexSkinned.Get()})
    if (p && p->HasEffect()) {
      // Set on every call, because the same shaders serve both passes and would otherwise keep the
      // value of the last one.
      p->SetFloatByName("GenerateNMap", nPass == 1 ? 1.0f : 0.0f);
      p->SetFloatByName("TangentSpace", 0.0f);
    }
  // Light from straight above, white over half grey, for every sprite.
  const Corvel::Mat4F savedView = m_Block.GetMatrix(kMatView), savedProj = m_Block.GetMatrix(kMatProjection);
  // The block is shared with other drawing, so what is overwritten below is saved here and
  // restored after the last sprite. No path returns in between; one added later must restore it
  // too.
  const Corvel::Mat4F savedViewProj = m_Block.GetMatrix(kMatViewProjection);
  const Corvel::Vec4F savedSun = m_Block.GetVector(kVecSunColor), savedSky = m_Block.GetVector(kVecSkyColor);
  const Corvel::Vec4F savedDir = m_Block.GetVector(kVecSunDirWorld);
  m_Block.SetVector(kVecSunColor, {1.0f, 1.0f, 1.0f, 1.0f});
  m_Block.SetVector(kVecSkyColor, {0.5f, 0.5f, 0.5f, 1.0f});
  m_Block.SetVector(kVecSunDirWorld, {0.0f, 0.0f, -1.0f, 1.0f});
  const Corvel::Mat4F proj = AtlasProjection();
  m_Block.SetMatrix(kMatProjection, proj);
  SceneView view;
  view.pQueue = m_pQueue.get();
  m_pQueue->Clear();
  // The object is queued and prepared once and the queue rendered once per sprite; between sprites
  // only the viewport and the block's view matrices change.
  pObject->QueueOps(view, 0, 1.0f, 0);
  m_pQueue->Prepare(0);
  m_pQueue->Prepare(1);
  // At least 1, as it is used as a divisor below.
  const int32_t nPerRow = std::max(m_Layout.ClassesPerRow(), 1);
  m_Device.BindRenderTarget(m_nTarget, 0x3);
  m_Device.BeginScene();
  for (int32_t i = 0; i < kBillboardSprites; ++i) {
    D3DVIEWPORT9 vp;
    // Slots run left to right, then down, each taking kBillboardSprites cells in a row. With 2
    // classes per row and 64 x 64 sprites, slot 5 is column 1 of row 2: sprite 3 starts at x = (3
    // + 8) * 64 = 704, y = 64 * 2 = 128.
    vp.X = DWORD((i + kBillboardSprites * (m_nSlot % nPerRow)) * m_Layout.m_spriteWidth);
    vp.Y = DWORD(m_Layout.m_spriteHeight * (m_nSlot / nPerRow));
    vp.Width = DWORD(m_Layout.m_spriteWidth);
    vp.Height = DWORD(m_Layout.m_spriteHeight);
    pDevice->SetViewport(&vp);
    Corvel::Mat4F sprite;
    BillboardSpriteView(i, centre, scale->k, &sprite.m[0][0]);
    m_Block.SetMatrix(kMatView, sprite);
    // View first, then projection, matching the row-vector layout of AtlasProjection.
    m_Block.SetMatrix(kMatViewProjection, Corvel::Mat4Multiply(sprite, proj));
    // Only the sprite's colour is cleared; the depth of the whole run stays.
    const D3DRECT rect{int32_t(vp.X), int32_t(vp.Y), int32_t(vp.X + vp.Width), int32_t(vp.Y + vp.Height)};
    // Depth can stay because each slot is drawn once between two Restart calls, so its cells still
    // hold the cleared 1.0.
    pDevice->Clear(1, &rect, D3DCLEAR_TARGET, NextSpriteBackground(), 1.0f, 0);
    m_pQueue->Render(0);
  }
  m_Device.EndScene();
  m_pQueue->Clear();
  m_Block.SetMatrix(kMatView, savedView);
  m_Block.SetMatrix(kMatProjection, savedProj);
  m_Block.SetMatrix(kMatViewProjection, savedViewProj);
  m_Block.SetVector(kVecSunColor, savedSun);
  m_Block.SetVector(kVecSkyColor, savedSky);
  m_Block.SetVector(kVecSunDirWorld, savedDir);
  // Recorded before the slot advances, so the entry names the cells just drawn. The normal pass
  // hands in null and adds no entries.
  if (pIndex)
    pIndex->push_back({c.name, m_nSlot, EncodeBillboardValue(nState, m_nSlot)});
  ++m_nSlot;
  return true;
}

const char* BillboardAtlasBuilder::Save(const char* pPath)
{
  if (!m_bBegun)
    return "no atlas";
  // The colour is resolved before the target is saved, so that the file gets the finished drawing.
  if (RenderTarget* p = m_Device.GetRenderTarget(m_nTarget))
    p->ResolveColour(nullptr);
  return m_Device.SaveRenderTarget(m_nTarget, pPath);
}

void BillboardAtlasBuilder::End()
{
  // Tests the handle rather than m_bBegun, so it also cleans up after a Begin that failed halfway,
  // and a second call finds nothing left to delete.
  if (m_nTarget >= 0)
    m_Device.DeleteRenderTarget(m_nTarget);
  m_nTarget = -1;
  m_pQueue.reset();
  m_Plain = nullptr;
  m_Skinned = nullptr;
  m_TexPlain = nullptr;
  m_TexSkinned = nullptr;
  m_bBegun = false;
}

namespace {

struct BbGenNames final : Pelgin::IClassEnum
{
  // Kept as text, so that the sort below compares the names' bytes and not their ids.
  void Visit(Corvel::StrID name) override { names.push_back(name.c_str()); }
  std::vector<std::string> names;
};

} // namespace

bool GenerateBillboards(RenderDevice& device, StandardParams& block, std::vector<std::string>& log)
{
  namespace Var = Pelgin::Var::vistra;
  BbGenNames visitor;
  Pelgin::EnumClasses(visitor);
  std::sort(visitor.names.begin(), visitor.names.end()); // byte-wise, as the index is ordered
  // Relies on the sort, as unique only drops neighbours; a name listed twice would take two slots.
  visitor.names.erase(std::unique(visitor.names.begin(), visitor.names.end()), visitor.names.end());
  std::vector<BillboardGenClass> classes;
  for (const std::string& name : visitor.names) {
    const Pelgin::ClassRecord* p = Pelgin::GetClassByName(Corvel::StrID(name.c_str()));
    if (p)
      classes.push_back({name, p->m_uClassFlags, p->m_pEntity});
  }
  const BillboardLayout layout{int32_t(Var::BillboardAtlasWidth), int32_t(Var::BillboardAtlasHeight),
                               int32_t(Var::BillboardSpriteWidth), int32_t(Var::BillboardSpriteHeight)};
  BillboardAtlasBuilder builder(device, block);
  if (!builder.Begin(layout)) {
    log.push_back("GenerateBillboards: no atlas target or no \"shaders/vistra/genbb.fx\"");
    return false;
  }
  std::vector<BillboardAssignment> index;
  // The result is ignored: a skipped class must not stop the run, and RenderClass has logged its
  // reason where there is one to give.
  for (const BillboardGenClass& c : classes)
    builder.RenderClass(c, 0, &index, log);
  const char* const kColour = "Write/textures/billboards.tga";
  const char* const kIndex = "Write/textures/billboards.ini";
  const char* const kNormals = "Write/textures/billboards_nm.tga";
  const char* pWhy = builder.Save(kColour);
  log.push_back(std::string("GenerateBillboards: ") + kColour + (pWhy ? std::string(" not written: ") + pWhy : " written"));
  const std::string text = FormatBillboardIndex(index);
  // A non-null or true result from WriteEngineFile means failure, hence the negation.
  const bool bIndex = !WriteEngineFile(kIndex, std::vector<uint8_t>(text.begin(), text.end()));
  log.push_back(std::string("GenerateBillboards: ") + kIndex + (bIndex ? " written, " : " not written, ") +
                std::to_string(index.size()) + " classes");
  // Slots start from 0 again and the colour pass's depth is wiped, which would otherwise hide the
  // normals drawn at the same places.
  builder.Restart();
  std::vector<std::string> again; // the same skips as the colour pass
  for (const BillboardGenClass& c : classes)
    builder.RenderClass(c, 1, nullptr, again);
  // A failed save only shows in the log; the run still returns true once the atlas was begun.
  pWhy = builder.Save(kNormals);
  log.push_back(std::string("GenerateBillboards: ") + kNormals + (pWhy ? std::string(" not written: ") + pWhy : " written"));
  builder.End();
  return true;
}

} // namespace Vistra
