// One particle op: its group's states taken from the emitters, the two
// copies of its vertex range, and how it binds its effect for a draw.
#include <cmath>

#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/device/vdEffect.h"
#include "Vistra/particles/parDrawObj.h"
#include "Vistra/particles/parEmitter.h"
#include "Vistra/particles/parManager.h"
#include "Vistra/particles/parRenderObj.h"
#include "Vistra/particles/parRenderer.h"
#include "Vistra/queue/rqFrameSlot.h"
#include "Vistra/render/reDynVBStack.h"
#include "Vistra/shader/reMaterialRecord.h"
#include "Vistra/shader/reShader.h"
#include "Vistra/shader/reStandardParams.h"

namespace Vistra {

using namespace vd3d;
using Corvel::Mat4F;
using Corvel::Vec4F;

namespace {

// The manager gets the range back first, while the buffer still describes it; Release then clears
// the buffer. A buffer without a manager skips the first step.
void LetGoOf(VertexBuffer& vb)
{
  if (IVBManager* pManager = vb.GetManager())
    pManager->ReleaseRange(vb);
  vb.Release();
}

// Both the setting and the emitter must agree: an emitter whose softness came out as 0 stays hard
// whatever the variable says.
bool SoftWanted(float fSoftness)
{
  return Pelgin::Var::vistra::SoftParticles != 0 && fSoftness > 0.0f;
}

} // namespace

ParRenderOp::ParRenderOp()
{
  m_uPassFlags &= ~kOpDepthWrite;
  m_uStateWords[0] = 0;
  m_uStateWords[1] = 0x10E000;
  m_uStateWords[2] = 0x10E000;
}

ParRenderOp::~ParRenderOp()
{
  LetGoOf(BackVB);
  LetGoOf(FrontVB);
}

// Folds the emitters of one group into one op. The first one found supplies the diffuse and normal
// textures, the last one the states, blending and shader mode.
void ParRenderOp::Setup(ParRenderObj* pObj, Particles::IRenderObj& instance, uint32_t uGroupIn, uint8_t uKindIn)
{
  pOwner = pObj;
  uGroup = uGroupIn;
  uKind = uKindIn;
  int32_t nBehaviors = instance.GetBehaviorCount();
  // The clamp matters because a negative count cast to size_t would ask for a huge array.
  // Behaviours skipped below keep their -1, so indices still match the instance's.
  Textures.assign(size_t(std::max(0, nBehaviors)), -1);
  const Particles::RenderSettings* pLast = nullptr;
  for (int32_t i = 0; i < nBehaviors; ++i) {
    Particles::Behavior* pBehavior = instance.GetBehavior(i);
    Particles::RenderSettings* pRs = pBehavior ? pBehavior->GetRenderSettings() : nullptr;
    if (!pRs || instance.GetBehaviorBin(i) != int32_t(uGroup))
      continue;
    Textures[size_t(i)] = ParticleTextureHandle(pRs->texture.c_str());
    if (!pLast) {
      nDiffuse = Textures[size_t(i)];
      if (!pRs->normalMap.empty())
        nNormal = ParticleTextureHandle(pRs->normalMap.c_str());
    }
    pLast = pRs;
  }
  // A group without an emitter keeps the default states, gets no shader here and leaves pSettings
  // null.
  if (!pLast)
    return;
  // Borrowed from the behaviour, not copied, so the pointer is good only as long as the instance
  // keeps those settings.
  pSettings = pLast;
  bWorldSpace = pLast->bWorldSpace;
  // Each drawing order step counts as a quarter unit of distance: order 4 adds 1.0 in Prepare,
  // order -2 takes away 0.5.
  fOrderBias = float(pLast->nDrawingOrder) * 0.25f;
  uDepthWrite = pLast->bDepthWrite ? 1 : 0;
  nAlphaRef = pLast->nAlphaTest;
  // A higher setting gives a smaller factor: 50 becomes 2.0 and 400 becomes 0.25. Below 1 there is
  // no division and the result is 0, which SoftWanted treats as hard.
  fSoftness = pLast->nSoftness >= 1 ? 100.0f / float(pLast->nSoftness) : 0.0f;
  bScaleWithObject = pLast->bScaleWithObject;
  nShaderMode = pLast->nShaderMode;
  bHasNormalMapName = !pLast->normalMap.empty();
  bViewDependent = pLast->bViewDependentOpacity;
  // Has to be settled before ChooseShader, which passes bSoft on to pick the variant.
  bSoft = SoftWanted(fSoftness);
  ChooseShader();
  ParticleBlend blend = ParticleBlendOf(nShaderMode);
  uSrcBlend = blend.uSrc;
  uDestBlend = blend.uDest;
  bAdditive = blend.bAdditive;
  bNearest = pLast->bFilteringNearest;
  if (uKind == 0) {
    bFacesConstant = pLast->bFacesConstDirection;
    FacingDir = pLast->facingDirection;
  }
  // The emitter's depth write choice lands in bit 12: 0x10E000 without it, 0x10F000 with it.
  m_uStateWords[1] = m_uStateWords[2] = 0x10E000 | (uDepthWrite << 12);
}

// Asks the renderer for the variant that fits the op's current flags and replaces the pass shader
// only if it differs. Without a renderer the pass shader becomes null.
void ParRenderOp::ChooseShader()
{
  ParRenderer* pRenderer = GetParRenderer();
  Shader* pShader =
      pRenderer ? pRenderer->GetShader(uKind, bHasNormalMapName, bViewDependent, bSoft, nShaderMode) : nullptr;
  if (pShader != GetPassShader(0))
    SetPassShader(0, pShader, nullptr);
}

void ParRenderOp::Prepare(float fDistance, const Mat4F& world)
{
  // The slot the queue reads when it fills this frame's records (the builder's own).
  SetDistance(GetFrameSlot(), fOrderBias + fDistance);
  // Goes to the back copy only, so a draw that reads Front keeps its old matrix until FlipFrame.
  Back.World = world;
  bool bNow = SoftWanted(fSoftness);
  if (bNow != bSoft) {
    bSoft = bNow;
    ChooseShader();
  }
}

void ParRenderOp::FlipFrame()
{
  LetGoOf(FrontVB);
  // If nothing was built, the front buffer stays detached after its release above. Otherwise it
  // takes over the same device buffer, offset, count and stride, which must be read before BackVB
  // is let go.
  if (BackVB.GetDeviceBuffer())
    FrontVB.Attach(BackVB.GetDeviceBuffer(), BackVB.GetOffset(), BackVB.GetCount(), BackVB.GetStride());
  LetGoOf(BackVB);
  Front = Back;
}

void ParRenderOp::ReleaseFront() { LetGoOf(FrontVB); }

void ParRenderOp::GetGeometry(Geometry& out)
{
  ParRenderer* pRenderer = GetParRenderer();
  out.uVertexCount = FrontVB.GetCount();
  out.pIndices = pRenderer ? &pRenderer->GetIndexBuffer() : nullptr;
  out.uStartIndex = 0;
  // Six indices, two triangles, per quad: 10 particles give 60 indices over 40 vertices. The count
  // comes from the particles written, which can be fewer than the range has room for.
  out.uIndexCount = Front.uCount * 6;
  out.ePrimitive = D3DPT_TRIANGLELIST;
}

void ParRenderOp::GetVertexBuffer(VertexBuffer*& pBuffer, uint32_t& uFirstVertex)
{
  pBuffer = &FrontVB;
  uFirstVertex = 0;
}

IDirect3DVertexDeclaration9* ParRenderOp::GetVertexDeclaration(int, bool)
{
  ParRenderer* pRenderer = GetParRenderer();
  return pRenderer ? pRenderer->GetDeclaration() : nullptr;
}

bool ParRenderOp::IsTranslucent(uint32_t) { return nShaderMode != Particles::kSolid; }

void ParRenderOp::SetFog(Shader& shader)
{
  ID3DXEffect* pEffect = shader.GetEffect();
  StandardParams* pBlock = Shader::GetStandardParamsBlock();
  Vec4F black{0, 0, 0, 0};
  // Additive particles fade to black in fog, since adding the fog colour would brighten what lies
  // behind them.
  Vec4F fog = bAdditive || !pBlock ? black : pBlock->GetVector(kVecFogColor);
  Vec4F fog2 = bAdditive || !pBlock ? black : pBlock->GetVector(kVecFogColor2);
  Vec4F coef = pBlock ? pBlock->GetVector(kVecFogCoef) : black;
  // Fixed coefficients keep the overdraw display independent of the frame's fog.
  if (Pelgin::Var::vistra::ParticlesShowOverdraw != 0)
    coef = Vec4F{0, 1, 0, 1};
  if (auto h = shader.GetParameterHandle("FogColor"))
    pEffect->SetVector(h, &fog);
  if (auto h = shader.GetParameterHandle("FogColor2"))
    pEffect->SetVector(h, &fog2);
  if (auto h = shader.GetParameterHandle("FogCoef"))
    pEffect->SetVector(h, &coef);
}

void ParRenderOp::SetMatrices(Shader& shader, const Mat4F& world)
{
  ID3DXEffect* pEffect = shader.GetEffect();
  StandardParams* pBlock = Shader::GetStandardParamsBlock();
  Mat4F view = pBlock ? pBlock->GetMatrix(kMatView) : Corvel::Mat4Identity();
  Mat4F proj = pBlock ? pBlock->GetMatrix(kMatProjection) : Corvel::Mat4Identity();
  Mat4F worldView = Corvel::Mat4Multiply(world, view);
  auto hWVP = shader.GetParameterHandle("WorldViewProjection");
  // Oriented quads already have their real corners, so one combined matrix is enough. Billboards
  // need view and projection apart, because their corners are offset between the two; a shader
  // without the combined parameter also takes that path.
  if (uKind == 1 && hWVP) {
    Mat4F wvp = Corvel::Mat4Multiply(worldView, proj);
    pEffect->SetMatrix(hWVP, &wvp);
    return;
  }
  if (uKind == 0 && bFacesConstant) {
    // A billboard facing a fixed direction: its quad turns in view space
    // before the projection, so the facing rides on the projection.
    Corvel::Vec3F dir = FacingDir;
    // Rain ignores the emitter's direction and leans with the shared rain state: an offset of 0
    // gives straight along z, an offset of 1 a 45 degree tilt in x.
    if (pOwner && pOwner->GetInstance() && pOwner->GetInstance()->IsRain())
      dir = Corvel::Vec3Normalize({Particles::GetRainState().fOffset, 0.0f, 1.0f});
    Corvel::Vec3F d = Corvel::Vec3TransformNormal(dir, view);
    Corvel::Vec3F up = Corvel::Vec3Normalize(d);
    // Perpendicular to both the facing direction and the view's z axis, so the quad's width lies
    // across the line of sight.
    Corvel::Vec3F right = Corvel::Vec3Normalize(Corvel::Vec3Cross(up, {0, 0, 1}));
    Corvel::Vec3F fwd = Corvel::Vec3Cross(right, up);
    Mat4F f = Corvel::Mat4Identity();
    const Corvel::Vec3F rows[3] = {right, up, fwd};
    for (int r = 0; r < 3; ++r) {
      f.m[r][0] = rows[r].x;
      f.m[r][1] = rows[r].y;
      f.m[r][2] = rows[r].z;
    }
    // Vectors are rows here, so the left factor acts first: the turn, then the projection.
    proj = Corvel::Mat4Multiply(f, proj);
  }
  if (auto h = shader.GetParameterHandle("WorldView"))
    pEffect->SetMatrix(h, &worldView);
  if (auto h = shader.GetParameterHandle("Projection"))
    pEffect->SetMatrix(h, &proj);
}

// A soft variant fades by how far the scene's depth lies behind the
// particle: "Softness" per metre, 0 (no fade) while no copy of the scene's
// depth is at hand, as in reflections and shadow maps.
void ParRenderOp::SetSoftDepth(Shader& shader)
{
  ID3DXEffect* pEffect = shader.GetEffect();
  IDirect3DBaseTexture9* pDepth = bSoft ? GetParticleSceneDepth() : nullptr;
  StandardParams* pBlock = Shader::GetStandardParamsBlock();
  Vec4F lin = pDepth && pBlock ? ParticleDepthLinearization(pBlock->GetMatrix(kMatProjection)) : Vec4F{};
  // A zero x means the depth cannot be decoded, either for want of a depth texture or parameter
  // block or because of the projection; the texture is then dropped, which also turns the fade off
  // below.
  if (lin.x == 0.0f)
    pDepth = nullptr;
  if (auto h = shader.GetParameterHandle("Softness"))
    pEffect->SetFloat(h, pDepth || !bSoft ? fSoftness : 0.0f);
  if (auto h = shader.GetParameterHandle("DepthMap"))
    pEffect->SetTexture(h, pDepth);
  if (auto h = shader.GetParameterHandle("DepthLinearization"))
    pEffect->SetVector(h, &lin);
}

// The decode matrix places the 16-bit positions in the op's box, then in
// the world unless the positions are world positions already.
void ParRenderOp::SetupShader(Shader* pShader, int, uint32_t uViewSlot)
{
  if (!pShader || !pShader->HasEffect())
    return;
  ID3DXEffect* pEffect = pShader->GetEffect();
  // Undoes the quantisation: with centre 10 and extent 2, a stored 32767 decodes to 12 and -32767
  // to 8. Scaling has to come before the translation, or the centre would be scaled too.
  Mat4F w = Corvel::Mat4Multiply(
      Corvel::Mat4Scaling(Front.Extent.x / 32767.0f, Front.Extent.y / 32767.0f, Front.Extent.z / 32767.0f),
      Corvel::Mat4Translation(Front.Centre.x, Front.Centre.y, Front.Centre.z));
  if (!bWorldSpace)
    w = Corvel::Mat4Multiply(w, Front.World);
  // Opacities are stored per view and frame slot: view slot 1 with frame slot 0 reads entry 2.
  // Only the low bit of the view slot counts.
  float fOpacity = GetOpacity(int((uViewSlot & 1) * 2 + GetFrameSlot()));
  pShader->SetObjectParams(w, nullptr, m_uRenderFlags, nullptr, fOpacity);
  if (auto h = pShader->GetParameterHandle("MaxParticleSize"))
    pEffect->SetFloat(h, Front.fMaxSize);
  ParRenderer* pRenderer = GetParRenderer();
  int32_t nTexture = nDiffuse;
  if (Pelgin::Var::vistra::ParticlesShowOverdraw != 0 && pRenderer)
    nTexture = pRenderer->GetOverdrawTexture();
  static const MaterialRecord kPlain;
  pShader->SetTextureWithRemap(nTexture, pShader->GetParameterHandle("DiffuseMap"),
                               pShader->GetParameterHandle("DiffuseRemap"), kPlain);
  SetSoftDepth(*pShader);
  // Stays -1 when the group's first emitter names no normal map; the lighting vectors are then not
  // needed either.
  if (nNormal >= 0) {
    pShader->SetTextureWithRemap(nNormal, pShader->GetParameterHandle("NormalMap"),
                                 pShader->GetParameterHandle("NormalRemap"), kPlain);
    if (StandardParams* pBlock = Shader::GetStandardParamsBlock()) {
      const int kVectors[3] = {kVecSunDirWorld, kVecSunColor, kVecSkyColor};
      const char* kNames[3] = {"SunDirWorld", "SunColor", "SkyColor"};
      for (int i = 0; i < 3; ++i)
        if (auto h = pShader->GetParameterHandle(kNames[i]))
          pEffect->SetVector(h, &pBlock->GetVector(kVectors[i]));
    }
  }
  SetFog(*pShader);
  SetMatrices(*pShader, w);
  IDirect3DDevice9* pDevice = Shader::GetEffectDevice();
  if (!pDevice)
    return;
  // Set straight on the device because they differ from op to op; AfterDraw puts the blend pair
  // back.
  pDevice->SetRenderState(D3DRS_SRCBLEND, uSrcBlend);
  pDevice->SetRenderState(D3DRS_DESTBLEND, uDestBlend);
  pDevice->SetRenderState(D3DRS_ALPHAREF, DWORD(nAlphaRef));
  DWORD uFilter = bNearest ? D3DTEXF_POINT : D3DTEXF_LINEAR;
  pDevice->SetSamplerState(0, D3DSAMP_MAGFILTER, uFilter);
  pDevice->SetSamplerState(0, D3DSAMP_MINFILTER, uFilter);
}

// The queue's other translucent ops expect its ordinary blending.
void ParRenderOp::AfterDraw()
{
  IDirect3DDevice9* pDevice = Shader::GetEffectDevice();
  if (!pDevice)
    return;
  pDevice->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  pDevice->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
}

} // namespace Vistra
