// The ".ent.xml" reader: element handlers, file loading and the implicit
// origin spot.
#include "Pelgin/entity/entDesc.h"

#include <cstdint>
#include <cstring>

#include "Corvel/core/crStrID.h"
#include "Corvel/core/crText.h"
#include "Corvel/fs/fsFacade.h"
#include "Pelgin/entity/entEntity.h"
#include "Pelgin/entity/entTextScan.h"

namespace Pelgin {

using Corvel::IXmlElement;
using Corvel::StrID;

namespace {

// Attribute names, interned once.
struct AttrNames
{
  StrID path{"path"}, entity{"entity"}, meshRef{"mesh_ref"}, id{"id"}, idx{"idx"}, distance{"distance"},
      file{"file"}, ref{"ref"}, weight{"weight"}, value{"value"}, duration{"duration"},
      actionMoment{"action_moment"}, looping{"looping"}, compensate{"compensate"}, name{"name"}, bone{"bone"},
      spotNote{"spot_note"}, spotPos{"spot_pos"}, spotRot{"spot_rot"}, spotScale{"spot_scale"}, min{"min"},
      max{"max"}, noShadow{"noshadow"}, terrainDecal{"terraindecal"}, length{"length"}, vector{"vector"},
      type{"type"}, points{"points"}, time{"time"};
};

const AttrNames& A()
{
  static const AttrNames s_names;
  return s_names;
}

// An "Origin"-style name: all lower case, then the first letter upper case.
std::string CapitaliseSpotName(const char* pName)
{
  // Only ASCII letters change: "hAND_Left" becomes "Hand_left". An empty name stays empty, and a
  // first character that is not a letter is kept.
  std::string name;
  for (const char* p = pName; *p; ++p)
    name += (*p >= 'A' && *p <= 'Z') ? char(*p - 'A' + 'a') : *p;
  if (!name.empty() && name[0] >= 'a' && name[0] <= 'z')
    name[0] = char(name[0] - 'a' + 'A');
  return name;
}

// A percent: "1.5" is 150 (truncated, never below 0); "150" stays 150.
int32_t ReadSpotScale(IXmlElement* p, const char* pText)
{
  if (!strchr(pText, '.'))
    return p->GetAttributeInt(A().spotScale);
  // Multiplying in double keeps the float's exact product, so truncation can take a step off: the
  // float nearest to 1.15 lies just below it and gives 114.
  double d = double(p->GetAttributeFloat(A().spotScale)) * 100.0;
  // Written as a negated comparison so that NaN also gives 0 and never reaches the cast.
  if (!(d > 0.0))
    return 0;
  return d >= 2147483647.0 ? INT32_MAX : int32_t(d);
}

void ReadPoint3(const char* pText, int32_t out[3])
{
  if (pText)
    ScanIntList(pText, out, 3);
}

} // namespace

struct EntityPersist::ElementHandler
{
  StrID id;
  Handler pfnHandler;
};

// OnElementStart searches the rows in order and stops at the one with the null handler, so a new
// element must be entered before that last row.
const EntityPersist::ElementHandler* EntityPersist::Handlers()
{
  static const ElementHandler s_handlers[] = {
    {StrID("entity"), &EntityPersist::OnEntity},
    {StrID("inherit"), &EntityPersist::OnInherit},
    {StrID("state"), &EntityPersist::OnState},
    {StrID("mesh_description"), &EntityPersist::OnMeshDescription},
    {StrID("lod"), &EntityPersist::OnLod},
    {StrID("mesh"), &EntityPersist::OnMesh},
    {StrID("mesh_ref"), &EntityPersist::OnMeshRef},
    {StrID("material"), &EntityPersist::OnMaterial},
    {StrID("anim_mask"), &EntityPersist::OnAnimMask},
    {StrID("bone"), &EntityPersist::OnBone},
    {StrID("sortkey"), &EntityPersist::OnSortKey},
    {StrID("anim"), &EntityPersist::OnAnim},
    {StrID("attach"), &EntityPersist::OnAttach},
    {StrID("fade_dist"), &EntityPersist::OnFadeDist},
    {StrID("flags"), &EntityPersist::OnFlags},
    {StrID("step"), &EntityPersist::OnStep},
    {StrID("surf"), &EntityPersist::OnSurf},
    {StrID("bsphere"), &EntityPersist::OnBSphere},
    {StrID("collision_sphere"), &EntityPersist::OnCollisionSphere},
    {StrID("collision_box"), &EntityPersist::OnCollisionBox},
    {StrID("box"), &EntityPersist::OnBox},
    {StrID("surf_hash"), &EntityPersist::OnSurfHash},
    {StrID("moment"), &EntityPersist::OnMoment},
    {StrID(), nullptr},
  };
  return s_handlers;
}

EntityPersist::EntityPersist() = default;

// Runs at most one handler; a name without a row is passed over. Null is what the parse check in
// LoadFile takes as success.
Corvel::ErrorCategory EntityPersist::OnElementStart(IXmlElement* pElement)
{
  const StrID& name = pElement->GetNameID();
  for (const ElementHandler* p = Handlers(); p->pfnHandler; ++p) {
    if (p->id == name) {
      (this->*p->pfnHandler)(pElement);
      break;
    }
  }
  return nullptr;
}

// Closes the context that the start handler opened. The contexts are flags, not counters: the end
// of an inner element clears the flag for the rest of an outer one of the same name.
Corvel::ErrorCategory EntityPersist::OnElementEnd(IXmlElement* pElement)
{
  static const StrID s_state("state"), s_animMask("anim_mask"), s_mesh("mesh_description"), s_lod("lod"),
      s_surf("surf");
  const StrID& name = pElement->GetNameID();
  if (name == s_state)
    m_bInState = false;
  else if (name == s_animMask)
    m_bInAnimMask = false;
  else if (name == s_mesh)
    m_bInMesh = false;
  else if (name == s_lod)
    m_bInLod = false;
  else if (name == s_surf && m_bSurfTypeKnown) {
    // The surface is stored here rather than at its start, as a copy of m_PendingSurf. An open
    // mesh description takes it before an open state, and only a state records it in its flags.
    if (MeshDesc* pMesh = CurrentMesh()) {
      pMesh->surfaces.push_back(m_PendingSurf);
    } else {
      Target().surfaces.push_back(m_PendingSurf);
      Target().uFlags |= sdfSurfaces;
    }
  }
  return nullptr;
}

// Null unless both a mesh description and a lod are open. The pointer goes into the mesh's list,
// so it must not be kept past the next lod.
LODDesc* EntityPersist::CurrentMeshLOD()
{
  MeshDesc* pMesh = CurrentMesh();
  return pMesh && m_bInLod && !pMesh->lods.empty() ? &pMesh->lods.back() : nullptr;
}

void EntityPersist::OnEntity(IXmlElement* p) { m_Path = p->GetAttributeString(A().path); }

void EntityPersist::OnInherit(IXmlElement* p)
{
  m_Inherits.push_back({p->GetAttributeString(A().entity), p->GetAttributeString(A().meshRef)});
}

// Opens a state at the end of m_States, which Target() then returns until a state's end tag. Only
// the first letter of the id is lowered: "AttackBow" is stored as "attackBow".
void EntityPersist::OnState(IXmlElement* p)
{
  StateDesc& sd = m_States.emplace_back();
  sd.id = p->GetAttributeString(A().id);
  if (!sd.id.empty() && sd.id[0] >= 'A' && sd.id[0] <= 'Z')
    sd.id[0] = char(sd.id[0] - 'A' + 'a');
  m_bInState = true;
}

// Until its end tag CurrentMesh() returns this description, and the handlers that check it do so
// before using Target(), so it wins over an open state.
void EntityPersist::OnMeshDescription(IXmlElement* p)
{
  m_MeshDescs.emplace_back().id = p->GetAttributeString(A().id);
  m_bInMesh = true;
}

void EntityPersist::OnLod(IXmlElement* p)
{
  LODDesc lod;
  lod.nIdx = p->GetAttributeInt(A().idx);
  lod.nDistance = p->GetAttributeInt(A().distance);
  // Without an open mesh description the lod goes to the last state; with no state yet it is
  // dropped.
  if (MeshDesc* pMesh = CurrentMesh())
    pMesh->lods.push_back(lod);
  else if (!m_States.empty())
    m_States.back().lods.push_back(lod);
  m_bInLod = true;
}

// The file goes to the innermost holder: the open lod of a mesh description, then the mesh
// description, then the state. Only a state marks the value as set, because MeshDesc has no flags
// word.
void EntityPersist::OnMesh(IXmlElement* p)
{
  std::string file = p->GetAttributeString(A().file);
  if (MeshDesc* pMesh = CurrentMesh()) {
    LODDesc* pLod = CurrentMeshLOD();
    (pLod ? pLod->mesh : pMesh->mesh) = file;
    return;
  }
  Target().mesh = file;
  Target().uFlags |= sdfMesh;
}

void EntityPersist::OnMeshRef(IXmlElement* p) { Target().meshRef = p->GetAttributeString(A().ref); }

void EntityPersist::OnMaterial(IXmlElement* p)
{
  MtlDesc mtl{p->GetAttributeString(A().id), p->GetAttributeString(A().file)};
  if (MeshDesc* pMesh = CurrentMesh()) {
    LODDesc* pLod = CurrentMeshLOD();
    (pLod ? pLod->materials : pMesh->materials).push_back(mtl);
    return;
  }
  Target().materials.push_back(mtl);
  Target().uFlags |= sdfMaterials;
}

void EntityPersist::OnAnimMask(IXmlElement* p)
{
  m_AnimMasks.emplace_back().id = p->GetAttributeString(A().id);
  m_bInAnimMask = true;
}

void EntityPersist::OnBone(IXmlElement* p)
{
  if (m_bInAnimMask && !m_AnimMasks.empty())
    m_AnimMasks.back().bones.push_back({p->GetAttributeString(A().id), p->GetAttributeInt(A().weight)});
}

void EntityPersist::OnSortKey(IXmlElement* p)
{
  if (!CurrentMesh())
    Target().nSortKey = p->GetAttributeInt(A().value);
}

// The animation file is replaced only when the attribute is present, while the other values are
// written each time. An action moment of -1 means none was given, which keeps it apart from a
// moment at time 0.
void EntityPersist::OnAnim(IXmlElement* p)
{
  StateDesc& sd = Target();
  if (const char* pFile = p->GetAttribute(A().file))
    sd.anim = pFile;
  sd.nDuration = p->GetAttributeInt(A().duration);
  sd.nActionMoment = p->GetAttribute(A().actionMoment) ? p->GetAttributeInt(A().actionMoment) : -1;
  sd.bLooping = p->GetAttributeInt(A().looping) != 0;
  sd.compensate = p->GetAttributeString(A().compensate);
}

// Starts from the AttachDesc defaults, so a spot without attributes sits at 0, 0, 0 with no turn
// and scale 100.
void EntityPersist::OnAttach(IXmlElement* p)
{
  AttachDesc ad;
  if (const char* pBone = p->GetAttribute(A().bone))
    ad.bone = pBone;
  if (const char* pName = p->GetAttribute(A().name))
    ad.name = CapitaliseSpotName(pName);
  if (const char* pNote = p->GetAttribute(A().spotNote))
    ad.note = pNote;
  ReadPoint3(p->GetAttribute(A().spotPos), ad.pos);
  if (const char* pRot = p->GetAttribute(A().spotRot))
    ScanFloatList(pRot, ad.rot, 4);
  if (const char* pScale = p->GetAttribute(A().spotScale))
    ad.nScale = ReadSpotScale(p, pScale);
  if (MeshDesc* pMesh = CurrentMesh()) {
    pMesh->attaches.push_back(ad);
    return;
  }
  Target().attaches.push_back(ad);
  Target().uFlags |= sdfAttaches;
}

void EntityPersist::OnFadeDist(IXmlElement* p)
{
  // Goes to the last mesh description even after its end tag, since only the list is checked;
  // before the first one it is ignored.
  if (m_MeshDescs.empty())
    return;
  m_MeshDescs.back().nFadeMin = p->GetAttributeInt(A().min);
  m_MeshDescs.back().nFadeMax = p->GetAttributeInt(A().max);
}

void EntityPersist::OnFlags(IXmlElement* p)
{
  MeshDesc* pMesh = CurrentMesh();
  // Only the value 1 switches a flag on, and no other value switches it off again.
  if (p->GetAttributeInt(A().noShadow) == 1) {
    if (pMesh) {
      pMesh->bNoShadow = true;
    } else {
      Target().bNoShadow = true;
      Target().uFlags |= sdfNoShadow;
    }
  }
  if (p->GetAttributeInt(A().terrainDecal) == 1 && !pMesh)
    Target().bTerrainDecal = true;
}

void EntityPersist::OnStep(IXmlElement* p)
{
  StateDesc& sd = Target();
  if (int32_t nLength = p->GetAttributeInt(A().length))
    sd.nStepLength = nLength;
  const char* pVector = p->GetAttribute(A().vector);
  if (pVector && *pVector)
    ScanIntList(pVector, sd.stepVector, 3);
}

void EntityPersist::OnSurf(IXmlElement* p)
{
  std::string type = p->GetAttributeString(A().type);
  if (!type.empty()) {
    // A type name outside the table leaves nType alone and clears m_bSurfTypeKnown, and
    // OnElementEnd then drops the surface.
    m_bSurfTypeKnown = FindSurfaceType(type.c_str(), &m_PendingSurf.nType);
    const char* pPoints = p->GetAttribute(A().points);
    if (pPoints && *pPoints)
      ParseSurfacePoints(pPoints, m_PendingSurf.points);
  }
  m_PendingSurf.name = p->GetAttributeString(A().name);
}

void EntityPersist::OnBSphere(IXmlElement* p)
{
  const char* pValue = p->GetAttribute(A().value);
  if (!pValue)
    return;
  if (MeshDesc* pMesh = CurrentMesh()) {
    ScanIntList(pValue, pMesh->bsphere, 4);
    return;
  }
  ScanIntList(pValue, Target().bsphere, 4);
  Target().uFlags |= sdfBSphere;
}

void EntityPersist::OnCollisionSphere(IXmlElement* p)
{
  MeshDesc* pMesh = CurrentMesh();
  const char* pValue = p->GetAttribute(A().value);
  if (!pMesh || !pValue)
    return;
  int32_t v[4] = {0, 0, Corvel::InvalidZ, 0};
  ScanIntList(pValue, v, 4);
  pMesh->collisionSpheres.push_back({Corvel::Point(v[0], v[1], v[2]), v[3]});
}

void EntityPersist::OnCollisionBox(IXmlElement* p)
{
  MeshDesc* pMesh = CurrentMesh();
  const char* pValue = p->GetAttribute(A().value);
  if (!pMesh || !pValue)
    return;
  // Twelve numbers in the order centre, edgeA, edgeB, edgeC. Indices 2, 5, 8 and 11 are heights
  // and start as InvalidZ, the others as 0, for any number the scan does not write.
  int32_t v[12];
  for (int i = 0; i < 12; ++i)
    v[i] = i % 3 == 2 ? Corvel::InvalidZ : 0;
  ScanIntList(pValue, v, 12);
  pMesh->collisionBoxes.push_back({Corvel::Point(v[0], v[1], v[2]), Corvel::Point(v[3], v[4], v[5]),
                                   Corvel::Point(v[6], v[7], v[8]), Corvel::Point(v[9], v[10], v[11])});
}

void EntityPersist::OnBox(IXmlElement* p)
{
  const char* pMin = p->GetAttribute(A().min);
  const char* pMax = p->GetAttribute(A().max);
  if (MeshDesc* pMesh = CurrentMesh()) {
    ReadPoint3(pMin, pMesh->boxMin);
    ReadPoint3(pMax, pMesh->boxMax);
    return;
  }
  ReadPoint3(pMin, Target().boxMin);
  ReadPoint3(pMax, Target().boxMax);
  if (pMin || pMax)
    Target().uFlags |= sdfBox;
}

void EntityPersist::OnSurfHash(IXmlElement* p)
{
  std::string type = p->GetAttributeString(A().type);
  if (Corvel::CompareNoCase(type.c_str(), "road") == 0)
    return;
  // The preset must come before the lookup, because FindSurfaceType writes only on success: an
  // unknown name files its hash under stBlockPass.
  int32_t nType = stBlockPass;
  FindSurfaceType(type.c_str(), &nType);
  uint32_t uValue = uint32_t(p->GetAttributeInt(A().value));
  if (MeshDesc* pMesh = CurrentMesh()) {
    pMesh->surfHashes[nType] = uValue;
    return;
  }
  Target().surfHashes[nType] = uValue;
  Target().uFlags |= sdfSurfHashes;
}

void EntityPersist::OnMoment(IXmlElement* p)
{
  Target().moments.push_back({p->GetAttributeString(A().id), p->GetAttributeInt(A().time)});
}

bool EntityPersist::LoadFile(const char* pPath)
{
  Corvel::RCPtr<Corvel::IBlock> file;
  if (!Corvel::FS::GetRoot() || Corvel::FS::Open(file, pPath, Corvel::FS::OPEN_READ | Corvel::FS::OPEN_SHARE_READ))
    return false;
  Corvel::RCPtr<Corvel::IXmlParser> parser = Corvel::CreateXmlParser();
  if (!parser)
    return false;
  // A parse that broke off inside an element never saw its end tag; without this its context would
  // catch elements of the next file.
  m_bInState = m_bInMesh = m_bInAnimMask = false;
  // What was read before a failure stays in the lists, with its material files not yet joined.
  if (parser->Parse(file, this))
    return false;
  ResolveMaterialPaths();
  return true;
}

// Runs after the parse, when m_Path is known. A file that already starts with m_Path, ignoring
// case, is kept, so a second run with the same path adds nothing. With "Units/Bow", "bow.mtl"
// becomes "Units/Bow/bow.mtl", while "units/bow/bow.mtl" stays.
void EntityPersist::ResolveMaterialPaths()
{
  auto resolve = [this](std::vector<MtlDesc>& materials) {
    for (MtlDesc& mtl : materials)
      if (Corvel::CompareNoCase(mtl.file.c_str(), m_Path.c_str(), m_Path.size()) != 0)
        mtl.file = m_Path + "/" + mtl.file;
  };
  auto resolveWithLods = [&](std::vector<MtlDesc>& materials, std::vector<LODDesc>& lods) {
    resolve(materials);
    for (LODDesc& lod : lods)
      resolve(lod.materials);
  };
  for (MeshDesc& mesh : m_MeshDescs)
    resolveWithLods(mesh.materials, mesh.lods);
  for (StateDesc& state : m_States)
    resolveWithLods(state.materials, state.lods);
}

// An added spot keeps the AttachDesc defaults. The return inside the lambda ends the work on one
// list only, so the next description is still handled.
void EntityPersist::AddOriginSpots()
{
  auto add = [](std::vector<AttachDesc>& attaches) {
    for (const AttachDesc& ad : attaches)
      if (Corvel::CompareNoCase(ad.name.c_str(), "origin") == 0)
        return;
    attaches.emplace_back().name = "Origin";
  };
  for (StateDesc& state : m_States)
    add(state.attaches);
  for (MeshDesc& mesh : m_MeshDescs)
    add(mesh.attaches);
}

// Points into m_MeshDescs, so the result holds only until another mesh description is added, for
// example by the next LoadFile.
const MeshDesc* EntityPersist::FindMeshDesc(const std::string& id) const
{
  for (const MeshDesc& mesh : m_MeshDescs)
    if (mesh.id == id)
      return &mesh;
  return nullptr;
}

} // namespace Pelgin
