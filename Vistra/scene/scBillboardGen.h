// Rendering the billboard atlases: every class marked for billboards gets
// one atlas slot, its static mesh drawn into eight sprites from level to
// overhead, once in colour and once as normals, and the index file names
// the (state, slot) of each class. A developer's tool run from a script
// ("GenerateBillboards"): render thread, game lock held, between frames.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Corvel/core/crRefCounted.h"
#include "Vistra/scene/scBillboardAtlas.h"
#include "Vistra/queue/rqRenderObj.h"
#include "Vistra/shader/reMaterialRecord.h"

namespace Pelgin {
class Entity;
}

namespace Vistra {

class IRenderQueue;
class RenderDevice;
class Shader;
struct StandardParams;

// One class of a run.
struct BillboardGenClass
{
  std::string name;
  uint32_t uClassFlags = 0;
  Pelgin::Entity* pEntity = nullptr;
};

// The first state, in the entity's order, that is missing or has no
// animation: the one a billboard shows; -1 when there is none.
int32_t BillboardStaticState(Pelgin::Entity& entity);

class BillboardAtlasBuilder
{
public:
  BillboardAtlasBuilder(RenderDevice& device, StandardParams& block);
  ~BillboardAtlasBuilder();
  BillboardAtlasBuilder(const BillboardAtlasBuilder&) = delete;
  BillboardAtlasBuilder& operator=(const BillboardAtlasBuilder&) = delete;

  // The "billboards" target (colour A8R8G8B8, depth D16) cleared to grey
  // with alpha 0, the effect, the queue; false when any is missing.
  bool Begin(const BillboardLayout& layout);
  // Draws the class into the next slot (pass 0 colour, 1 normals) and, with
  // pIndex, notes its key; false when it was skipped (messages say why, but
  // classes without the billboard flag or an entity are skipped silently).
  bool RenderClass(const BillboardGenClass& c, int32_t nPass, std::vector<BillboardAssignment>* pIndex,
                   std::vector<std::string>& messages);
  // Back to slot 0 with the target cleared again, for the second pass.
  void Restart();
  // The target written to the engine path (the extension picks the format); null, or why not.
  const char* Save(const char* pPath);
  void End();
  int32_t GetTarget() const { return m_nTarget; }

private:
  RenderDevice& m_Device;
  StandardParams& m_Block;
  BillboardLayout m_Layout;
  int32_t m_nTarget = -1;
  int32_t m_nSlot = 0;
  std::unique_ptr<IRenderQueue> m_pQueue;
  Corvel::RCPtr<Shader> m_Plain, m_Skinned;
  // The variants for parts whose material has a diffuse map.
  Corvel::RCPtr<Shader> m_TexPlain, m_TexSkinned;
  MaterialRecord m_Material;
  MaterialList m_Materials;
  bool m_bBegun = false;
};

// The whole run over the script classes in byte-wise name order: the
// colour atlas, the index and the normal atlas written under
// "Write/textures/" ("billboards.tga", "billboards.ini", "billboards_nm.tga");
// the log lines name what was written and what was skipped. False when the
// atlas could not be made.
bool GenerateBillboards(RenderDevice& device, StandardParams& block, std::vector<std::string>& log);

} // namespace Vistra
