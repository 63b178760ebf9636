// Mesh ids to scene prototypes: the session's 8-entry mesh cache and the load of a mesh, with one
// new material per part, into the scene. A mesh id is loaded at most once per run.
#pragma once

#include <cstdint>

#include "runtime/errors.h"

struct GameSession;
struct MeshCache;
struct MeshCacheEntry;

// The prototype of the mesh: a cache hit (use_count + 1, nothing fetched, expected not looked at),
// or fetch, digest checks, parse, one material per part, build and append, then a new entry.
// expected is the digest the caller knows for the whole body, 0 for none.
Result<std::uint32_t> loadMeshIntoScene(GameSession& session, std::uint16_t mesh_id, std::uint32_t expected);

// The first in-use entry among the first count with that mesh id, or nullptr.
MeshCacheEntry* findMeshCacheEntry(MeshCache& cache, std::uint16_t mesh_id);

void logObjectCacheFull(std::uint32_t count);                                // "object cache full count={d}"
void logMeshLoadToSceneFailed(std::uint16_t mesh_id, ClientError error);     // "mesh load to scene failed id={d} err={s}"
void logPrototypeAppendFailed(std::uint16_t mesh_id, ClientError error);     // "object prototype append failed mesh={d} err={s}"
