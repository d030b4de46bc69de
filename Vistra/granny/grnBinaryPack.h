// The packed mesh and animation files of the binary asset folders. Each
// folder (a path ending in "/", or empty for the root) holds
// "animations.bin", "meshes.vb.bin", "meshes.ib.bin" and "meshes.gr2.bin".
// Their records are read whole into two memory blocks and used where they
// lie; the vertex and index data go straight into one shared vertex buffer
// and one shared index buffer. The loaded meshes and animations fill the
// packed registries.
//
// Threads: Clear, Load and Unlock run on the thread that owns the device;
// LoadMeshes and LoadAnimations run on one worker between Load and Unlock,
// writing only the locked buffers, the blocks and the registries. Nobody
// else may read the registries in between. Every call answers null or an
// error text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Vistra {

class VertexBuffer;
class IndexBuffer;

namespace GrannyBinaryPack {

void Clear();
const char* Load(const std::vector<std::string>& folders);
const char* Load(const char* pFolder);
const char* AllocateBlocks(uint64_t uAnimationBytes, uint64_t uMeshBytes);
const char* InitMeshes();
const char* LoadMeshes();
const char* LoadAnimations();
void Unlock();

// The main folder, then the folders under "dlc/binassets" with "/" appended.
std::vector<std::string> FindFolders(const char* pMainFolder);
// The whole sequence as the engine's start of drawing runs it
// (StartGrannyAssets): release the state render data, clear, load, the two
// record loads on a worker thread, unlock and precache.
void LoadPackedAssets(const char* pMainFolder);

VertexBuffer& SharedVertexBuffer();
IndexBuffer& SharedIndexBuffer();

} // namespace GrannyBinaryPack

} // namespace Vistra
