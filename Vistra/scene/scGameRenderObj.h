// The drawn model of a game object whose entity state has render data: a
// model stand-in (mesh, animation on channel 0, materials) wrapped as the
// scene's render object. Made on the frame-building thread under the game
// lock. It keeps one stand-in per frame record: the builder poses and queues
// the record it fills while the render thread draws the other record's ops,
// world matrix and bones.
#pragma once

#include <atomic>
#include <climits>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "Corvel/core/crPoint.h"
#include "Corvel/core/crRefCounted.h"
#include "Vistra/granny/grnStandIn.h"
#include "Vistra/shader/reMaterialRecord.h"
#include "Vistra/shader/reShader.h"
#include "Vistra/scene/scDeferredVariants.h"
#include "Vistra/scene/scObjectLod.h"
#include "Vistra/scene/scRenderObjGC.h"
#include "Vistra/scene/scSceneObject.h"

namespace Pelgin {
class Entity;
}

namespace Vistra {

class GameSpots;
class Shader;

// Once registered with the render-object collector, the collector owns the
// object: letting go of it (Release) only detaches it from its mirror, and
// the collector deletes it once no frame in flight can draw it; a held
// object left undrawn for long is deleted there too and takes itself off
// its mirror. Unregistered objects (tests) delete themselves on Release.
class GameRenderObj final : public SceneRenderObj, public CollectedRenderObj
{
public:
  // Null when the state has no model mesh at the level. The shaders (may be
  // null) replace whatever the materials would choose: skinned ops take
  // pSkinned, the others pPlain, and pInstanced when the queue batches
  // equal unskinned ops of several objects into one draw.
  // The deferred passes' shaders (queue passes 1 and 2, index pass - 1).
  struct DeferredShaders
  {
    Shader* pSkinned[2] = {};
    Shader* pPlain[2] = {};
    Shader* pInstanced[2] = {};
  };
  // The shaders of ops whose material samples a diffuse map.
  struct TexturedShaders
  {
    Shader* pSkinned = nullptr;
    Shader* pPlain = nullptr;
    Shader* pInstanced = nullptr;
    DeferredShaders deferred;
  };
  // The ops take the entity level's material records when its material set
  // names any, else pMaterials; ops whose record has a diffuse map draw with
  // pTextured's shaders when given.
  static GameRenderObj* Create(Pelgin::Entity* pEntity, int32_t nState, int32_t nNow, const MaterialList* pMaterials,
                               Shader* pSkinned, Shader* pPlain, int32_t nLevel = 0, Shader* pInstanced = nullptr,
                               const DeferredShaders* pDeferred = nullptr,
                               const TexturedShaders* pTextured = nullptr);
  ~GameRenderObj() override;
  // Hands the object to the collector (null: it stays its own). Once, right
  // after it got its mirror; the stamp is the frame before uFrame.
  void RegisterWith(RenderObjGC* pCollector, uint32_t uFrame);
  bool IsRegistered() const { return m_bRegistered; }
  // Registered: detaches from the mirror (the collector deletes it later);
  // else deletes the object. Never twice.
  void Release() override;
  bool IsHeld() const override { return m_bHeld.load(std::memory_order_acquire); }
  // Children, parents and always-drawn objects keep their model; read from
  // the mirror while the builder waits.
  bool IsPinned() const override;
  // The start distances (metres) of the state's levels; empty without render data.
  static std::vector<int32_t> LevelStarts(Pelgin::Entity* pEntity, int32_t nState);

  // Places the model by its object's world matrix (GetObjectWorldMatrix,
  // metres) and poses it at nNow ms in both records; only before the object
  // is handed to the culler.
  // pFrom (may be null) gives the game object's animation channels.
  void Update(const Corvel::Mat4F& world, int32_t nNow, const SceneObject* pFrom = nullptr);
  // True when the object draws this entity state: made for it, or the state
  // shows the same mesh at the level, which the object then takes on (its
  // channels cross-fade to the new animation; the model is not remade).
  bool Follows(const Pelgin::Entity* pEntity, int32_t nState);
  int32_t GetState() const { return m_nState; }

  // Follows the owner's copied placement for the culler (sphere, distance).
  void PrepareFrame(const Corvel::Vec3F& cameraPos) override;
  // Poses the view's record from the owner (once per clock tick) and queues its ops.
  bool QueueOps(SceneView& view, uint32_t uOpFlags, float fOpacity, int32_t nViewIndex) override;
  // Poses the record (0 or 1) from the owner when its placement moved, or
  // its clock for an animated model, since the record was last posed (always
  // with bForce); false when there was nothing to do (or no owner).
  bool PoseRecord(int32_t nSlot, bool bForce = false);
  bool GetOrientedBox(Corvel::Vec3F& c, Corvel::Vec3F (&axes)[3]) const override;
  // Precise selection writes the object's id here before its ops are
  // queued; QueueOps hands it to the record's ops.
  uint8_t* GetSelectionSlot() override { return &m_uSelection; }
  // Called by the culler when the LOD distance left the level's range: false
  // when the views want another level, which is then pending for the owner
  // and this object has been handed to the retire hook.
  bool SwitchLod(int32_t nKey) override;
  // Where an object that let itself go is handed; without one it never switches.
  void SetRetire(std::function<void(SceneRenderObj*)> retire) { m_Retire = std::move(retire); }
  int32_t GetLevel() const { return m_Lod.nLod; }
  Pelgin::Entity* GetEntity() const { return m_pEntity; }
  // The frame count the materials name for texture animation (0: none).
  uint32_t GetMaterialTexFrames() const { return m_uMaterialTexFrames; }
  // The record's parameter vector from the owner: texture phase, inverse
  // scale, opacity, rate. Build thread.
  void UpdateObjectParams(int32_t nSlot);
  // The game object's spot handle: poses go under its lock from now on.
  void SetSpots(GameSpots* pSpots);

  // The drawn object of a frame record (0 or 1).
  GrannyRenderObj& Object(int32_t nSlot = 0) { return m_pStandIn[nSlot ? 1 : 0]->Object(); }
  // The shadow-pass shaders its ops draw with in shadow views, by
  // [exponential map][skinned]; the kit's, which outlives the queueing.
  // Null: the object casts no shadow.
  void SetShadowShaders(Shader* const (*pTable)[2]) { m_pShadowShaders = pTable; }
  // The owner's clock the record was last posed at (INT32_MIN: not since the placement).
  int32_t GetPosedTime(int32_t nSlot) const { return m_Posed[nSlot ? 1 : 0].nTime; }

private:
  GameRenderObj() = default;
  void Place(const Corvel::Mat4F& world);

  void SetLodRange();
  // Poses the record from the placement and clock, under the spot handle's lock.
  // The owner's channels, when it carries them, reach the model first.
  void PoseLocked(int32_t nSlot, const Corvel::Mat4F& world, int32_t nNow, const SceneObject* pFrom);
  // Hands the record's ops their object record, with the model's local box.
  void GiveOwnerRecord(int32_t nSlot);
  // The record's ops' state words for the object's mirror parity, from
  // each op's material (pass flags, diffuse map, blending, kind) and the
  // entity's shadow-bias record and faces (ComposeStateWords).
  void ComposeStates(int32_t nSlot, bool bMirrored, uint32_t uRenderClass);
  // A volume material (kind 2) on the first op: its colour passes cull the
  // front faces and test depth from inside while the view's eye, with the
  // near plane's reach, is within the model's box; the back faces otherwise.
  void SetVolumeSides(int32_t nSlot, const SceneView& view);
  // Fixes each op's pass shaders: the textured set for ops whose material
  // has a diffuse map. Pass 3 is the shadow queueing's, never the material's.
  static void FixShaders(GrannyRenderObj& obj, Shader* pSkinned, Shader* pPlain, Shader* pInstanced,
                         const DeferredShaders* pDeferred, const TexturedShaders* pTextured);

  std::unique_ptr<GrannyStandIn> m_pStandIn[2];
  // What each record's ops hand their parameter set-up (colour, box); the
  // builder writes the record it fills.
  ObjectRecord m_Records[2];
  std::vector<int32_t> m_Starts; // level start distances, metres
  ObjectLod m_Lod;
  std::function<void(SceneRenderObj*)> m_Retire;
  Corvel::RCPtr<GameSpots> m_pSpots;
  Pelgin::Entity* m_pEntity = nullptr;
  int32_t m_nState = -1;
  uint32_t m_uMaterialTexFrames = 0;
  bool m_bRegistered = false;
  bool m_bMirrored[2] = {}; // the parity each record's state words were composed for
  uint32_t m_uRenderClass[2] = {}; // and the draw class
  uint8_t m_uSelection = 0xFF; // not a selection candidate
  Shader* const (*m_pShadowShaders)[2] = nullptr;
  bool QueueShadowOps(SceneView& view, float fOpacity, int32_t nViewIndex);
  std::atomic<bool> m_bHeld{true};
  // What each record was last posed from.
  struct Posed
  {
    Corvel::Mat4F world;
    int32_t nTime = INT32_MIN;
    std::array<Pelgin::AnimState, 9> channels;
    int32_t nAnimSpeed = 100;
    LookAtRecords lookAts;
  } m_Posed[2];
};

// The shaders and material every game model is drawn with until material
// sets choose their own; the scene keeps one.
class GameModelKit
{
public:
  // False without a shader cache or the model effect.
  bool Start();
  // Render thread: fetches the deferred variants of the setting in effect.
  void PrepareDeferred();
  bool IsReady() const { return m_bReady; }
  // Render thread: the exponent the exponential shadow variants write with.
  void SetEsmFactor(float fFactor);
  // The owner's model at its pending level or the one for its distance from
  // the camera (metres); null when it has none (the caller keeps a box).
  GameRenderObj* Make(const SceneObject& o, const Corvel::Vec3F& cameraPos);
  // Where made models are registered once they have their mirror; null: nowhere.
  RenderObjGC* pCollector = nullptr;
  // Handed to every model made: takes one that let itself go for a level change.
  std::function<void(SceneRenderObj*)> retire;

private:
  Corvel::RCPtr<Shader> m_Skinned, m_Plain, m_Instanced;
  // The variants with the material's diffuse map.
  Corvel::RCPtr<Shader> m_TexSkinned, m_TexPlain, m_TexInstanced;
  DeferredVariants m_DeferredTexSkinned, m_DeferredTexPlain, m_DeferredTexInstanced;
  Corvel::RCPtr<Shader> m_Shadow[2][2]; // [exponential][skinned]
  Shader* m_ShadowTable[2][2] = {};
  DeferredVariants m_DeferredSkinned, m_DeferredPlain, m_DeferredInstanced;
  MaterialRecord m_Material;
  MaterialList m_List;
  bool m_bReady = false, m_bTried = false, m_bTextured = false;
};

} // namespace Vistra
