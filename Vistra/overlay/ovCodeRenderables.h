// Code renderables: overlays that script classes give game objects (wire
// sphere, flat circle, area cylinder, axes, free mesh, terrain outline, text
// label, progress bar), drawn from members of the object's script table.
// The game-logic thread copies the members in (update pass), the render
// thread draws (draw pass); one lock around each whole pass keeps them
// apart. Creation and destruction happen with the object's render object.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Corvel/core/crPoint.h"

namespace Pelgin {
class GameObject;
}

namespace Vistra {

// What a code renderable reads of its game object; members as the game
// object's script-table readers give them (world units, ARGB colours).
class ICRObject
{
public:
  virtual ~ICRObject() = default;
  virtual bool IsKindOf(const char* pBaseClass) = 0;
  virtual bool IsWaitingGC() = 0;
  virtual bool IsVisible() = 0;       // the object's own efVisible
  virtual bool HasParent() = 0;
  virtual bool IsParentVisible() = 0; // the parent's efVisible
  virtual int32_t GetInt(const char* pMember) = 0;
  virtual bool GetBool(const char* pMember) = 0;
  // The member's text, or pDefault when it is absent.
  virtual std::string GetString(const char* pMember, const char* pDefault) = 0;
  virtual void GetPoints(const char* pMember, std::vector<Corvel::Point>& out) = 0;
  virtual void GetColors(std::vector<uint32_t>& out) = 0;
  virtual void SetFalse(const char* pMember) = 0;
  // "offset", or (0x80000000, 0x80000000, InvalidZ) when absent.
  virtual Corvel::Point GetOffset() = 0;
  // Row-vector world matrix in metres.
  virtual void GetWorldMatrix(float m[16]) = 0;
  virtual Corvel::Point GetVisualPos() = 0; // world units, at the render time
  virtual Corvel::Point GetPos() = 0;
  virtual Corvel::Point GetAxis() = 0;      // 4096 = 1
  virtual int32_t GetAngle() = 0;           // arc-minutes
  virtual bool KeepsPointsOffMap() = 0;     // class flag 0x1000: no clamping to the map
  virtual Corvel::Point GetMapSize() = 0;   // world units
};

// The adapter over a real game object (the renderable owns it).
std::unique_ptr<ICRObject> MakeGameObjectCR(Pelgin::GameObject* pObject);

// The view the draw pass takes its camera from: ViewProjection (row-vector)
// and the eye in metres, and the size of the frame's target in pixels.
struct CRView
{
  float viewProj[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  float eye[3] = {0, 0, 0};
  int32_t nWidth = 0, nHeight = 0;
};

class ICodeRenderable
{
public:
  ICodeRenderable();
  // Leaves the registry (the last entry takes its slot).
  virtual ~ICodeRenderable();
  void SetObject(std::unique_ptr<ICRObject> pObject) { m_pObject = std::move(pObject); }
  ICRObject* GetObject() const { return m_pObject.get(); }
  bool IsVisible() const { return m_bVisible; }
  virtual void Update() = 0;
  virtual void Draw() = 0;

protected:
  // The common part: false (keep everything) while the object is missing or
  // waits for collection; sets the visible flag from the object and parent.
  bool ReadCommon(bool bParentToo = true);
  std::unique_ptr<ICRObject> m_pObject;
  bool m_bVisible = false;
};

void InitCodeRenderables();
void ShutdownCodeRenderables();
// Null for an object of none of the eight drawing classes.
// The scene makes one with each game object it mirrors and destroys it when
// the object goes; renderer start-up and shutdown call Init/Shutdown; the
// game loop calls UpdateCodeRenderables after "OnRender".
ICodeRenderable* CreateCodeRenderable(Pelgin::GameObject* pObject);
ICodeRenderable* CreateCodeRenderable(std::unique_ptr<ICRObject> pObject);
void DestroyCodeRenderable(ICodeRenderable* pRenderable);
// Game-logic thread, once per rendered frame after "OnRender".
void UpdateCodeRenderables();
// Render thread, after the scene; the view stays current for the labels.
// Releases first the textures of renderables destroyed since the last pass.
void DrawCodeRenderables(const CRView& view);
const CRView& GetCodeRenderableView();
size_t CountCodeRenderables();

} // namespace Vistra
