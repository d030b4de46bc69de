// The render object of a particle-system game object (render kind 2): it
// owns one system instance, which the "Particles" thread steps, and two ops
// per render group of that instance, op 2g drawing group g's billboards and
// op 2g + 1 its oriented quads. The ops exist once per frame record: the
// builder fills and queues the record it builds while the render thread
// draws the other record's. Every op keeps a front copy of what it draws
// and a back copy that the next vertex build fills; the frame hand-over
// (parHandOver.h) swaps them, so a frame shows what the one before it built.
//
// Render side: created by the game-object render object, destroyed by the
// render-object collector on the render thread. Op building and destruction
// take the particle render lock; every live object sits in one list.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Corvel/core/crStrID.h"
#include "Corvel/core/crVector.h"
#include "Vistra/queue/rqRenderObj.h"
#include "Vistra/queue/rqRenderOp.h"
#include "Vistra/render/reBuffers.h"

namespace Vistra {

namespace Particles {
class IRenderObj;
class IParamSource;
struct RenderSettings;
} // namespace Particles

class ParRenderObj;

// The type tags by which the scripts know particle and trail render objects.
constexpr int32_t kParticleTypeTag = 681;
constexpr int32_t kTrailTypeTag = 698;

class ParRenderOp final : public IRenderOp
{
public:
  ParRenderOp();
  ~ParRenderOp() override;

  // Takes the group's textures, states and shader from its emitters.
  void Setup(ParRenderObj* pOwner, Particles::IRenderObj& instance, uint32_t uGroup, uint8_t uKind);
  // Before queueing: the distance, the back world matrix, and the shader
  // again when "vistra.SoftParticles" changed.
  void Prepare(float fDistance, const Corvel::Mat4F& world);
  // The back copy becomes the front one; the back buffer is let go.
  void FlipFrame();
  void ReleaseFront();
  // Writes the group's particles of this kind into the current parity's
  // arrays. pOrder, when given, orders the list's first uOrderCount
  // particles (a permutation of them); later ones follow in list order.
  void FillVertices(Particles::IRenderObj& instance, const Corvel::Mat4F& world, const int32_t* pOrder,
                    uint32_t uOrderCount);

  void SetupShader(Shader* pShader, int nInstanced, uint32_t uViewSlot) override;
  void GetGeometry(Geometry& out) override;
  void GetVertexBuffer(VertexBuffer*& pBuffer, uint32_t& uFirstVertex) override;
  vd3d::IDirect3DVertexDeclaration9* GetVertexDeclaration(int nPass, bool bInstanced) override;
  bool IsTranslucent(uint32_t uViewSlot) override;
  void AfterDraw() override;

  // Both copies of what is drawn.
  struct Copy
  {
    Corvel::Mat4F World{};
    Corvel::Vec3F Centre, Extent;
    uint32_t uCount = 0;
    float fMaxSize = 0.0f;
  };
  Copy Front, Back;
  VertexBuffer FrontVB{"ParRenderOp_0"};
  VertexBuffer BackVB{"ParRenderOp_1"};

  ParRenderObj* pOwner = nullptr;
  uint32_t uGroup = 0;
  uint8_t uKind = 0;
  std::vector<int32_t> Textures; // per behaviour; -1 where not an emitter of the group
  int32_t nDiffuse = -1, nNormal = -1;
  uint32_t uSrcBlend = 1, uDestBlend = 1;
  bool bNearest = false;
  float fOrderBias = 0.0f;
  float Box[6] = {};
  bool bAdditive = false;
  bool bWorldSpace = false;
  bool bFacesConstant = false;
  uint32_t uDepthWrite = 0;
  int32_t nAlphaRef = 0;
  Corvel::Vec3F FacingDir;
  bool bSoft = false;
  float fSoftness = 0.25f;
  bool bScaleWithObject = false;
  int32_t nShaderMode = 1;
  bool bHasNormalMapName = false;
  bool bViewDependent = false;
  const Particles::RenderSettings* pSettings = nullptr;

private:
  void ChooseShader();
  void SetMatrices(Shader& shader, const Corvel::Mat4F& world);
  void SetFog(Shader& shader);
  void SetSoftDepth(Shader& shader);
};

class ParRenderObj final : public IRenderObj
{
public:
  // The named system started at nStartTime (ms) and fed by pSource; a name
  // without a system gives an object without ops that draws nothing.
  ParRenderObj(Corvel::StrID system, int32_t nStartTime, const Particles::IParamSource* pSource);
  ~ParRenderObj() override;

  int32_t GetTypeTag() const { return kParticleTypeTag; }
  const Bounds& GetLocalBounds() override { return m_FrontSphere; }
  const float* GetLocalBBox() override { return m_FrontBox; }
  // The front box grown by "vistra.ParticleBoundsModifier", in world units.
  void GetBox(Corvel::Point& min, Corvel::Point& max) const;
  // Records itself for this view's submission; false when nothing lives.
  bool Render(IRenderQueue* pQueue, uint32_t uFlags, float fOpacity, uint32_t uView) override;
  void Update(uint32_t uFlags) override;

  void BuildRenderOps();
  // The frame record (0 or 1) whose ops the next vertex build, submission
  // and flip use; the submission's, under the particle render lock.
  void UseRecord(int32_t nRecord) { m_nRecord = nRecord ? 1 : 0; }
  // Fills the back copies; view is the camera of the view being built,
  // along whose forward axis sorted systems order their particles.
  void BuildVertices(const Corvel::Mat4F& view);
  void SortParticles(const Corvel::Mat4F& view);
  // Queues the ops with the distance of the system from eye (the built view's camera).
  void Submit(IRenderQueue* pQueue, uint32_t uPass, float fValue, uint32_t uView, const Corvel::Vec3F& eye);
  void FlipFrame();
  void ReleaseFrontBuffers();
  // The world matrix from the transform (identity without one).
  Corvel::Mat4F WorldMatrix() const;
  // After the instance's change (a description reload): the ops again. The
  // old ones may still sit in render queues in flight, so they live on for
  // a few particle frame starts (AgeRetiredOps).
  void RebuildIfChanged();
  void AgeRetiredOps();

  Particles::IRenderObj* GetInstance() const { return m_pInstance; }
  // Op i of a frame record.
  ParRenderOp* Op(uint32_t i, int32_t nRecord = 0) { return &m_Ops[(nRecord ? m_uOps : 0) + i]; }
  // The ops of one frame record.
  uint32_t OpCount() const { return m_uOps; }
  bool IsBuilt() const { return m_bBuilt; }
  bool NeedsSorting() const { return m_bNeedsSorting; }
  int32_t GetBuiltStepTime() const { return m_nBuiltStep; }
  uint32_t GetListIndex() const { return m_uListIndex; }
  void SetListIndex(uint32_t u) { m_uListIndex = u; }
  const float* FrontBox() const { return m_FrontBox; }
  const float* BackBox() const { return m_BackBox; }

private:
  // The ops of the record the last build filled.
  ParRenderOp* RecordOps() { return &m_Ops[m_nRecord ? m_uOps : 0]; }

  Particles::IRenderObj* m_pInstance = nullptr;
  int32_t m_nBuiltStep = 0, m_nBuiltPrevStep = 0;
  float m_FrontSphere[4] = {}, m_BackSphere[4] = {};
  float m_FrontBox[6] = {}, m_BackBox[6] = {};
  bool m_bNeedsSorting = false;
  uint32_t m_uListIndex = 0;
  bool m_bBuilt = false;
  // Record 0's ops, then record 1's: queueing writes an op's distance,
  // radius and render flags, which the render thread reads as it draws.
  std::unique_ptr<ParRenderOp[]> m_Ops;
  uint32_t m_uOps = 0;   // per record
  int32_t m_nRecord = 0; // the record the last build filled; particle render lock
  struct RetiredOps
  {
    std::unique_ptr<ParRenderOp[]> ops;
    int32_t nFrameStarts; // still to pass before they go
  };
  std::vector<RetiredOps> m_Retired;
};

// Every particle render object alive, in creation order but for removals,
// which move the last one into the hole.
std::vector<ParRenderObj*>& ParticleRenderObjects();

} // namespace Vistra
