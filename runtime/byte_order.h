// Readers and writers of fixed-width integers and float bit patterns: big-endian for the network
// messages, little-endian for the content formats. Callers check lengths before reading.
#pragma once

#include <bit>
#include <cstdint>

inline std::uint16_t readU16Be(const std::uint8_t* p) {
  return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}
inline std::uint32_t readU32Be(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}
inline std::uint64_t readU64Be(const std::uint8_t* p) {
  return (std::uint64_t{readU32Be(p)} << 32) | readU32Be(p + 4);
}
inline std::int16_t readI16Be(const std::uint8_t* p) { return static_cast<std::int16_t>(readU16Be(p)); }
inline std::int32_t readI32Be(const std::uint8_t* p) { return static_cast<std::int32_t>(readU32Be(p)); }
inline float readF32Be(const std::uint8_t* p) { return std::bit_cast<float>(readU32Be(p)); }

inline void writeU16Be(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v >> 8);
  p[1] = static_cast<std::uint8_t>(v);
}
inline void writeU32Be(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v >> 24);
  p[1] = static_cast<std::uint8_t>(v >> 16);
  p[2] = static_cast<std::uint8_t>(v >> 8);
  p[3] = static_cast<std::uint8_t>(v);
}
inline void writeU64Be(std::uint8_t* p, std::uint64_t v) {
  writeU32Be(p, static_cast<std::uint32_t>(v >> 32));
  writeU32Be(p + 4, static_cast<std::uint32_t>(v));
}
inline void writeF32Be(std::uint8_t* p, float v) { writeU32Be(p, std::bit_cast<std::uint32_t>(v)); }

inline std::uint16_t readU16Le(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint32_t readU32Le(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
         (std::uint32_t{p[3]} << 24);
}
inline std::uint64_t readU64Le(const std::uint8_t* p) {
  return std::uint64_t{readU32Le(p)} | (std::uint64_t{readU32Le(p + 4)} << 32);
}
inline std::int16_t readI16Le(const std::uint8_t* p) { return static_cast<std::int16_t>(readU16Le(p)); }
inline std::int32_t readI32Le(const std::uint8_t* p) { return static_cast<std::int32_t>(readU32Le(p)); }
inline float readF32Le(const std::uint8_t* p) { return std::bit_cast<float>(readU32Le(p)); }
