// Any byte string as a chunk body: a parse that succeeds stays within 16 palette entries and 64
// instances, and every instance names one of the chunk's palette entries.
#include "content/chunk_format.h"
#include "format_fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static FuzzBody body;
  takeFuzzInput(body, data, size, kChunkBodyCapacity);
  if (body.size >= kChunkHeaderSize) {
    sealFuzzDigest(body, 14, kChunkHeaderSize, chunkBodySize(body.bytes[20], readU16Le(body.bytes + 18)));
  }
  ChunkPaletteEntry palette[kMaxChunkPaletteEntries];
  ChunkInstance instances[kMaxChunkInstances];
  const Result<ParsedChunk> parsed =
      parseChunk(std::span<const std::uint8_t>(body.bytes, body.size), palette, instances);
  if (!parsed.ok()) return 0;
  const ParsedChunk& chunk = parsed.value();
  if (chunk.palette.size() > kMaxChunkPaletteEntries || chunk.instances.size() > kMaxChunkInstances) fatal();
  if (kChunkHeaderSize + chunkBodySize(chunk.header.palette_count, chunk.header.instance_count) > body.size) fatal();
  for (const ChunkInstance& instance : chunk.instances) {
    if (instance.palette_index >= chunk.palette.size()) fatal();
  }
  return 0;
}
