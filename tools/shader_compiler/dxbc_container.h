// The DXBC container that D3DCompile returns: checking its layout, naming the shader chunk as
// Microsoft's compiler does for shader model 5, and its checksum.
//
// Layout (little-endian): "DXBC", a 16-byte checksum, version 1, total size, chunk count, then
// one 32-bit offset per chunk; each chunk is a four-character tag, a 32-bit data size and the data.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr std::size_t kDxbcChecksumOffset = 4;
inline constexpr std::size_t kDxbcChecksumSize = 16;
inline constexpr std::size_t kDxbcHashedFrom = kDxbcChecksumOffset + kDxbcChecksumSize;  // byte 20
inline constexpr std::size_t kDxbcHeaderSize = 32;  // up to and excluding the chunk offsets
inline constexpr std::size_t kDxbcChunkHeaderSize = 8;
inline constexpr std::uint32_t kDxbcMaxChunks = 64;

enum class DxbcError {
  None,
  NotAContainer,     // wrong magic or version, or too short for its header
  SizeMismatch,      // the header's total size is not the blob's size
  ChunkOutOfBounds,  // a chunk offset or size points past the end
  TooManyChunks,
  ChecksumMismatch,  // the stored checksum is not the checksum of the contents
  NoShaderChunk,     // neither a model 4 "SHDR" nor a model 5 "SHEX" chunk
};

const char* dxbcErrorText(DxbcError error);

// The DXBC checksum: MD5's block function over bytes 20 to the end, with the container's own
// final block (bit count first and (bits >> 2) | 1 in the last word instead of MD5's padding).
void dxbcChecksum(const std::uint8_t* container, std::size_t size, std::uint8_t (&checksum)[kDxbcChecksumSize]);

// Checks the layout and the stored checksum of a container as the compiler returned it.
DxbcError checkDxbcContainer(const std::uint8_t* container, std::size_t size);

// Tags the shader chunk "SHEX" when its version token says shader model 5 (Wine's compiler writes
// "SHDR", the model 4 tag, for every model) and stores the checksum of the result. The container
// must have passed checkDxbcContainer.
DxbcError tagShaderChunkForModel(std::uint8_t* container, std::size_t size);
