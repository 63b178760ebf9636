// The lines start-up writes once the renderer exists: adapter description, PCI ids and video
// memory, shader model and surface size. Also the ASCII form of the adapter's UTF-16 description.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "render/renderer.h"

inline constexpr std::size_t kDiagnosticMessageBytes = 48;
inline constexpr std::size_t kAdapterDescriptionUnits = 128;  // UTF-16 units the adapter reports

// Copies units in order until a 0 unit, the end or kAdapterDescriptionBytes stored; a unit of 128
// or more becomes '?'. Returns the bytes stored.
std::uint8_t asciiAdapterDescription(const std::uint16_t* units, std::size_t unit_count,
                                     std::array<char, kAdapterDescriptionBytes>& out);

// The description, or "gpu description unavailable" when there is none.
void logAdapterDescription(const Renderer& renderer);
// "gpu vendor={x} device={x}", then "vram {d} mb".
void logAdapterIds(const Renderer& renderer);
// "d3d12 sm {d}.{d}" for a model such as 0x51, or "d3d12 shader model unavailable".
void logShaderModelAnswer(std::optional<std::uint32_t> shader_model);
// "surface {d}x{d}".
void logSurfaceSize(std::uint32_t client_width, std::uint32_t client_height);
