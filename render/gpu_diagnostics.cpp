#include "render/gpu_diagnostics.h"

#include <string_view>

#include "runtime/log_format.h"
#include "runtime/log_ring.h"

namespace {
constexpr std::uint16_t kFirstNonAsciiUnit = 128;
constexpr std::uint32_t kShaderModelMinorBits = 4;
constexpr std::uint32_t kShaderModelMinorMask = 15;
}  // namespace

std::uint8_t asciiAdapterDescription(const std::uint16_t* units, std::size_t unit_count,
                                     std::array<char, kAdapterDescriptionBytes>& out) {
  std::size_t stored = 0;
  for (std::size_t i = 0; i < unit_count && stored < out.size(); ++i) {
    if (units[i] == 0) break;
    out[stored++] = units[i] < kFirstNonAsciiUnit ? static_cast<char>(units[i]) : '?';
  }
  return static_cast<std::uint8_t>(stored);
}

void logAdapterDescription(const Renderer& renderer) {
  if (renderer.adapter_description_len == 0) {
    logText("gpu description unavailable");
    return;
  }
  logText(std::string_view(renderer.adapter_description.data(), renderer.adapter_description_len));
}

void logAdapterIds(const Renderer& renderer) {
  LogMessage<kDiagnosticMessageBytes> ids;
  ids.text("gpu vendor=").hex32(renderer.vendor_id).text(" device=").hex32(renderer.device_id);
  ids.enqueue();
  LogMessage<kDiagnosticMessageBytes> vram;
  vram.text("vram ").u32(renderer.vram_mb).text(" mb");
  vram.enqueue();
}

void logShaderModelAnswer(std::optional<std::uint32_t> shader_model) {
  if (!shader_model) {
    logText("d3d12 shader model unavailable");
    return;
  }
  LogMessage<kDiagnosticMessageBytes> line;
  line.text("d3d12 sm ").u32(*shader_model >> kShaderModelMinorBits).text(".");
  line.u32(*shader_model & kShaderModelMinorMask);
  line.enqueue();
}

void logSurfaceSize(std::uint32_t client_width, std::uint32_t client_height) {
  LogMessage<kDiagnosticMessageBytes> line;
  line.text("surface ").u32(client_width).text("x").u32(client_height);
  line.enqueue();
}
