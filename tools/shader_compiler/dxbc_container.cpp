// Layout checks of a DXBC container and the model 5 tag of its shader chunk.
#include <cstring>

#include "tools/shader_compiler/dxbc_container.h"

namespace {

constexpr std::uint8_t kMagic[4] = {'D', 'X', 'B', 'C'};
constexpr std::uint32_t kContainerVersion = 1;
constexpr std::size_t kVersionOffset = 20;
constexpr std::size_t kTotalSizeOffset = 24;
constexpr std::size_t kChunkCountOffset = 28;
constexpr std::uint8_t kModel4Tag[4] = {'S', 'H', 'D', 'R'};
constexpr std::uint8_t kModel5Tag[4] = {'S', 'H', 'E', 'X'};
constexpr std::uint32_t kModel5 = 5;

std::uint32_t readU32Le(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
}

std::uint32_t chunkOffset(const std::uint8_t* container, std::uint32_t index) {
  return readU32Le(container + kDxbcHeaderSize + 4 * index);
}

// Offset of the shader chunk's header, or 0 when there is none.
std::size_t findShaderChunk(const std::uint8_t* container) {
  const std::uint32_t count = readU32Le(container + kChunkCountOffset);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint8_t* chunk = container + chunkOffset(container, i);
    if (std::memcmp(chunk, kModel4Tag, 4) == 0 || std::memcmp(chunk, kModel5Tag, 4) == 0) {
      return chunkOffset(container, i);
    }
  }
  return 0;
}

}  // namespace

const char* dxbcErrorText(DxbcError error) {
  switch (error) {
    case DxbcError::None: return "no error";
    case DxbcError::NotAContainer: return "not a DXBC container";
    case DxbcError::SizeMismatch: return "container size does not match its header";
    case DxbcError::ChunkOutOfBounds: return "chunk outside the container";
    case DxbcError::TooManyChunks: return "too many chunks";
    case DxbcError::ChecksumMismatch: return "stored checksum does not match the contents";
    case DxbcError::NoShaderChunk: return "no shader chunk";
  }
  return "unknown error";
}

DxbcError checkDxbcContainer(const std::uint8_t* container, std::size_t size) {
  if (size < kDxbcHeaderSize || std::memcmp(container, kMagic, 4) != 0 ||
      readU32Le(container + kVersionOffset) != kContainerVersion) {
    return DxbcError::NotAContainer;
  }
  if (readU32Le(container + kTotalSizeOffset) != size) return DxbcError::SizeMismatch;
  const std::uint32_t count = readU32Le(container + kChunkCountOffset);
  if (count > kDxbcMaxChunks) return DxbcError::TooManyChunks;
  const std::size_t chunks_from = kDxbcHeaderSize + 4 * std::size_t{count};
  if (chunks_from > size) return DxbcError::ChunkOutOfBounds;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t at = chunkOffset(container, i);
    if (at < chunks_from || at > size || size - at < kDxbcChunkHeaderSize ||
        size - at - kDxbcChunkHeaderSize < readU32Le(container + at + 4)) {
      return DxbcError::ChunkOutOfBounds;
    }
  }
  std::uint8_t checksum[kDxbcChecksumSize];
  dxbcChecksum(container, size, checksum);
  if (std::memcmp(checksum, container + kDxbcChecksumOffset, kDxbcChecksumSize) != 0) {
    return DxbcError::ChecksumMismatch;
  }
  return DxbcError::None;
}

DxbcError tagShaderChunkForModel(std::uint8_t* container, std::size_t size) {
  const std::size_t at = findShaderChunk(container);
  if (at == 0 || readU32Le(container + at + 4) < 4) return DxbcError::NoShaderChunk;
  // Version token: minor model in bits 0-3, major in bits 4-7, program type above.
  const std::uint32_t major = (readU32Le(container + at + kDxbcChunkHeaderSize) >> 4) & 0xf;
  std::memcpy(container + at, major >= kModel5 ? kModel5Tag : kModel4Tag, 4);
  std::uint8_t checksum[kDxbcChecksumSize];
  dxbcChecksum(container, size, checksum);
  std::memcpy(container + kDxbcChecksumOffset, checksum, kDxbcChecksumSize);
  return DxbcError::None;
}
