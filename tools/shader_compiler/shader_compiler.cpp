// Compiles one HLSL file to DXBC with D3DCompile: shader_compiler <source> <entry> <target> <output>.
// Built with MinGW and run under Wine on Linux, since no native HLSL compiler is at hand there.
#include <d3dcompiler.h>
#include <windows.h>

#include <cstdio>
#include <vector>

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
  FILE* out = std::fopen(argv[4], "wb");
  if (out == nullptr) return 1;
  const size_t written = std::fwrite(code->GetBufferPointer(), 1, code->GetBufferSize(), out);
  std::fclose(out);
  const bool complete = written == code->GetBufferSize();
  code->Release();
  return complete ? 0 : 1;
}
