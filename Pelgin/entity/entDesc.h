// The entity description reader: an XML reader that collects what it knows of
// an ".ent.xml" file into plain description records, which the loader turns
// into an entity. Elements are recognised by name and a few context flags,
// never by their place in the tree, and no content is ever refused. One
// reader per load, used by one thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Corvel/core/crPoint.h"
#include "Corvel/core/crXml.h"

namespace Pelgin {

struct MtlDesc
{
  std::string id, file;
};

struct LODDesc
{
  int32_t nIdx = 0;
  std::string mesh;
  std::vector<MtlDesc> materials;
  int32_t nDistance = 0;
};

struct AttachDesc
{
  std::string name, bone, note;
  int32_t pos[3] = {0, 0, 0};
  float rot[4] = {1.0f, 0.0f, 0.0f, 0.0f}; // axis x, y, z, angle in degrees
  int32_t nScale = 100; // percent
};

struct BoneDesc
{
  std::string id;
  int32_t nWeight = 0;
};

struct AnimMaskDesc
{
  std::string id;
  std::vector<BoneDesc> bones;
};

struct MomentDesc
{
  std::string id;
  int32_t nTime = 0;
};

struct InheritDesc
{
  std::string entity, meshRef;
};

struct SurfDesc
{
  std::vector<Corvel::Point> points;
  int32_t nType = 0; // surface type index
  std::string name;
};

struct CollisionSphereDesc
{
  Corvel::Point centre{0, 0, Corvel::InvalidZ};
  int32_t nRadius = 0;
};

struct CollisionBoxDesc
{
  Corvel::Point centre{0, 0, Corvel::InvalidZ}, edgeA{0, 0, Corvel::InvalidZ}, edgeB{0, 0, Corvel::InvalidZ},
      edgeC{0, 0, Corvel::InvalidZ};
};

// Which values of a state description the file set.
enum StateDescFlag : uint32_t
{
  sdfMesh = 1, sdfMaterials = 2, sdfNoShadow = 4, sdfBSphere = 8, sdfBox = 16, sdfAttaches = 32,
  sdfSurfaces = 64, sdfSurfHashes = 128,
};

struct StateDesc
{
  std::string id, meshRef, mesh, anim, compensate;
  std::vector<MtlDesc> materials;
  bool bNoShadow = false, bTerrainDecal = false, bLooping = false;
  int32_t nStepLength = 0;
  int32_t stepVector[3] = {0, 0, 0};
  int32_t nDuration = 0;
  int32_t nActionMoment = -1;
  int32_t bsphere[4] = {0, 0, 0, 0}; // centre x, y, z, radius
  int32_t boxMin[3] = {0, 0, 0}, boxMax[3] = {0, 0, 0};
  int32_t nSortKey = 0;
  std::vector<LODDesc> lods;
  std::vector<AttachDesc> attaches;
  std::vector<SurfDesc> surfaces;
  uint32_t surfHashes[16] = {};
  std::vector<MomentDesc> moments;
  uint32_t uFlags = 0; // StateDescFlag bits
  // A state copied from a parent's file: its animation folder, else empty.
  std::string animDir;
  bool bMomentCopy = false;
};

struct MeshDesc
{
  std::string id, mesh;
  std::vector<MtlDesc> materials;
  bool bNoShadow = false;
  int32_t bsphere[4] = {0, 0, 0, 0};
  int32_t boxMin[3] = {0, 0, 0}, boxMax[3] = {0, 0, 0};
  std::vector<LODDesc> lods;
  std::vector<AttachDesc> attaches;
  std::vector<SurfDesc> surfaces;
  uint32_t surfHashes[16] = {};
  std::vector<CollisionSphereDesc> collisionSpheres;
  std::vector<CollisionBoxDesc> collisionBoxes;
  int32_t nFadeMin = 0, nFadeMax = 0;
};

class EntityPersist final : public Corvel::IXmlReader
{
public:
  EntityPersist();

  Corvel::ErrorCategory OnElementStart(Corvel::IXmlElement* pElement) override;
  Corvel::ErrorCategory OnElementEnd(Corvel::IXmlElement* pElement) override;

  // Reads one description file into this reader, adding to what it holds;
  // then joins relative material files to the path of the "entity" element.
  // False, silently, when the file is missing, unreadable or not XML.
  bool LoadFile(const char* pPath);
  // Gives every state description and mesh description an "Origin" spot
  // unless it has one under any spelling; the top-level state gets none.
  void AddOriginSpots();

  // The mesh description of that id (exact, first in file order), or null.
  const MeshDesc* FindMeshDesc(const std::string& id) const;

  std::string m_Path; // folder of the entity's files, from the "entity" element
  StateDesc m_DefaultState;
  std::vector<StateDesc> m_States;
  std::vector<MeshDesc> m_MeshDescs;
  std::vector<AnimMaskDesc> m_AnimMasks;
  std::vector<InheritDesc> m_Inherits;

private:
  using Handler = void (EntityPersist::*)(Corvel::IXmlElement*);
  struct ElementHandler;
  static const ElementHandler* Handlers();

  StateDesc& Target() { return m_bInState && !m_States.empty() ? m_States.back() : m_DefaultState; }
  MeshDesc* CurrentMesh() { return m_bInMesh && !m_MeshDescs.empty() ? &m_MeshDescs.back() : nullptr; }
  LODDesc* CurrentMeshLOD();
  void ResolveMaterialPaths();

  void OnEntity(Corvel::IXmlElement* p);
  void OnInherit(Corvel::IXmlElement* p);
  void OnState(Corvel::IXmlElement* p);
  void OnMeshDescription(Corvel::IXmlElement* p);
  void OnLod(Corvel::IXmlElement* p);
  void OnMesh(Corvel::IXmlElement* p);
  void OnMeshRef(Corvel::IXmlElement* p);
  void OnMaterial(Corvel::IXmlElement* p);
  void OnAnimMask(Corvel::IXmlElement* p);
  void OnBone(Corvel::IXmlElement* p);
  void OnSortKey(Corvel::IXmlElement* p);
  void OnAnim(Corvel::IXmlElement* p);
  void OnAttach(Corvel::IXmlElement* p);
  void OnFadeDist(Corvel::IXmlElement* p);
  void OnFlags(Corvel::IXmlElement* p);
  void OnStep(Corvel::IXmlElement* p);
  void OnSurf(Corvel::IXmlElement* p);
  void OnBSphere(Corvel::IXmlElement* p);
  void OnCollisionSphere(Corvel::IXmlElement* p);
  void OnCollisionBox(Corvel::IXmlElement* p);
  void OnBox(Corvel::IXmlElement* p);
  void OnSurfHash(Corvel::IXmlElement* p);
  void OnMoment(Corvel::IXmlElement* p);

  bool m_bInState = false, m_bInMesh = false, m_bInAnimMask = false, m_bInLod = false;
  bool m_bSurfTypeKnown = false;
  SurfDesc m_PendingSurf;
};

// The surface type of a name (ignoring case) in index order; false when none.
bool FindSurfaceType(const char* pName, int32_t* pOut);
// Replaces the list with the points of a text such as "0,0;100,0,50;0,100":
// ';' separates points, each "x,y" or "x,y,z"; a point without z has none.
void ParseSurfacePoints(const char* pText, std::vector<Corvel::Point>& out);
// One hash per surface type over the sorted triangles of that type; 0 for none.
void ComputeSurfaceHashes(const std::vector<SurfDesc>& surfaces, uint32_t hashes[16]);

} // namespace Pelgin
