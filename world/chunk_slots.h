// Loaded chunks: the chunk step that moves decoded chunks through the queues, the instantiation
// of a chunk into scene objects and a slot (all or nothing), the skip policy for chunk errors, and
// the unload that takes a chunk's objects out of the scene again.
#pragma once

#include <cstdint>
#include <span>

#include "content/chunk_format.h"
#include "runtime/errors.h"
#include "world/placement_math.h"

struct ChunkSlot;
struct ChunkSlotTable;
struct GameSession;

// Most objects one chunk places; the 17th part of a chunk gives ChunkInstancesFull.
inline constexpr std::uint32_t kMaxObjectsPerChunk = 16;

enum class ChunkOutcome : std::uint8_t { made, skipped };

// Promotes one pending chunk and instantiates every ready chunk; only an error that is not
// skippable comes back (the chunks still ready stay queued).
Status instantiateNextChunk(GameSession& session);

// After the bootstrap: instantiates every queued chunk at once.
Status buildInitialWorld(GameSession& session);

// Turns one chunk into scene objects and a loaded slot; a skippable error is logged once, the
// objects made so far are removed and the outcome is skipped. A chunk already loaded makes nothing.
Result<ChunkOutcome> instantiateChunk(GameSession& session, ChunkId id, std::span<const ChunkPaletteEntry> palette,
                                      std::span<const ChunkInstance> instances);

// Removes the first count listed objects, then skipped for a skippable error or the error itself.
Result<ChunkOutcome> rollbackChunkObjects(GameSession& session, ChunkId id, std::span<const std::uint32_t> objects,
                                          std::uint32_t count, ClientError error);

bool isSkippableChunkError(ClientError error);

// For a skippable error logs "chunk skipped id=(x,y,z) err=<name>" and gives true; else false.
bool skipChunkOnError(ChunkId id, ClientError error);

// Takes a loaded chunk's objects out of the scene, remaps every other holder of object indices
// and closes up its slot. A chunk that is not loaded is left alone, silently.
void unloadChunk(GameSession& session, ChunkId id);

void compactChunkSlots(ChunkSlotTable& table);
ChunkSlot* findChunkSlot(ChunkSlotTable& table, ChunkId id);
bool chunkIdEquals(ChunkId a, ChunkId b);
bool anyChunkLoaded(const ChunkSlotTable& table);
// The bootstrap wait ends when a welcome was applied and a chunk is loaded.
bool worldHasChunks(const GameSession& session, bool welcome_seen);

void logChunkLoaded(ChunkId id);                     // "chunk loaded (x,y,z)"
void logChunkUnloaded(ChunkId id);                   // "chunk unloaded (x,y,z)"
void logChunkSkipped(ChunkId id, ClientError error); // "chunk skipped id=(x,y,z) err=<name>"
// "chunk instance failed id=(x,y,z) err=<name>": a scene object of the chunk could not be added.
void logChunkInstanceFailed(ChunkId id, ClientError error);
