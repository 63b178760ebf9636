#include "render/gpu_diagnostics.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/log_capture.h"

namespace {

std::vector<std::uint16_t> units(const std::u16string& text) { return {text.begin(), text.end()}; }

std::string ascii(const std::u16string& text, std::size_t unit_count) {
  std::array<char, kAdapterDescriptionBytes> out{};
  const std::vector<std::uint16_t> u = units(text);
  const std::uint8_t length = asciiAdapterDescription(u.data(), unit_count, out);
  return std::string(out.data(), length);
}

}  // namespace

TEST(GpuDiagnosticsTest, AdapterDescriptionBecomesAsciiOfAtMost48Bytes) {
  const std::u16string long_name(60, u'x');
  struct Case {
    std::u16string text;
    std::size_t units;
    std::string expected;
  };
  const Case cases[] = {
      {u"llvmpipe (LLVM 19)", 18, "llvmpipe (LLVM 19)"},
      {std::u16string(u"GPU\0ignored", 11), 11, "GPU"},  // stops at a 0 unit
      {long_name, long_name.size(), std::string(48, 'x')},
      {u"Caf\u00e9 \U0001F600", 7, "Caf? ??"},  // each surrogate half is one '?'
      {u"abcdef", 3, "abc"},                       // never past the units reported
  };
  for (const Case& c : cases) EXPECT_EQ(ascii(c.text, c.units), c.expected);
}

TEST(GpuDiagnosticsTest, StartupLinesInOrder) {
  clearLogRing();
  Renderer renderer;
  logAdapterDescription(renderer);
  logAdapterIds(renderer);
  logShaderModelAnswer(std::nullopt);
  renderer.vendor_id = 0x10de;
  renderer.device_id = 0x2484;
  renderer.vram_mb = 8192;
  const std::string name = "Test Adapter";
  std::copy(name.begin(), name.end(), renderer.adapter_description.begin());
  renderer.adapter_description_len = static_cast<std::uint8_t>(name.size());
  logAdapterDescription(renderer);
  logAdapterIds(renderer);
  logShaderModelAnswer(0x51);
  logSurfaceSize(1280, 720);
  const std::vector<std::string> expected = {
      "gpu description unavailable", "gpu vendor=0x00000000 device=0x00000000", "vram 0 mb",
      "d3d12 shader model unavailable", "Test Adapter", "gpu vendor=0x000010de device=0x00002484",
      "vram 8192 mb", "d3d12 sm 5.1", "surface 1280x720"};
  EXPECT_EQ(drainLogLines(), expected);
}
