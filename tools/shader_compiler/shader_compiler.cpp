// Compiles one HLSL file to DXBC with D3DCompile: shader_compiler <source> <entry> <target> <output>.
// Built with MinGW and run under Wine on Linux, since no native HLSL compiler is at hand there.
// Wine's compiler puts model 5 code in a model 4 "SHDR" chunk; the container is written with the
// "SHEX" tag Microsoft's compiler uses for model 5 and with its checksum recomputed.
#include <d3dcompiler.h>
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "tools/shader_compiler/dxbc_container.h"

static bool readWhole(const char* path, std::vector<char>& out) {
  FILE* f = std::fopen(path, "rb");
  if (f == nullptr) return false;
  char chunk[4096];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) out.insert(out.end(), chunk, chunk + n);
  std::fclose(f);
  return true;
}

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: shader_compiler <source.hlsl> <entry> <target> <output.cso>\n");
    return 2;
  }
  std::vector<char> source;
  if (!readWhole(argv[1], source)) {
    std::fprintf(stderr, "shader_compiler: cannot read %s\n", argv[1]);
    return 1;
  }
  ID3DBlob* code = nullptr;
  ID3DBlob* errors = nullptr;
  const HRESULT hr = D3DCompile(source.data(), source.size(), argv[1], nullptr, nullptr, argv[2],
                                argv[3], D3DCOMPILE_OPTIMIZATION_LEVEL3, 0, &code, &errors);
  if (errors != nullptr) {
    std::fprintf(stderr, "%.*s", static_cast<int>(errors->GetBufferSize()),
                 static_cast<const char*>(errors->GetBufferPointer()));
    errors->Release();
  }
  if (FAILED(hr) || code == nullptr) {
    std::fprintf(stderr, "shader_compiler: %s failed (0x%08lx)\n", argv[1], static_cast<unsigned long>(hr));
    return 1;
  }
  const auto* bytes = static_cast<const std::uint8_t*>(code->GetBufferPointer());
  std::vector<std::uint8_t> container(bytes, bytes + code->GetBufferSize());
  code->Release();
  // The compiler's own checksum must check out first: a mismatch means this tool's reading of the
  // container or of the checksum is wrong, and then it must not write one of its own.
  DxbcError error = checkDxbcContainer(container.data(), container.size());
  if (error == DxbcError::None) error = tagShaderChunkForModel(container.data(), container.size());
  if (error != DxbcError::None) {
    std::fprintf(stderr, "shader_compiler: %s: %s\n", argv[1], dxbcErrorText(error));
    return 1;
  }
  FILE* out = std::fopen(argv[4], "wb");
  if (out == nullptr) return 1;
  const size_t written = std::fwrite(container.data(), 1, container.size(), out);
  const bool closed = std::fclose(out) == 0;
  return written == container.size() && closed ? 0 : 1;
}
