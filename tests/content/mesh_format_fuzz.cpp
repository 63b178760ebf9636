// Any byte string as a mesh body: a parse that succeeds fits the arrays, reads only the declared
// body, copies the vertex records unchanged and gives only parts inside the mesh.
#include <cstring>

#include "format_fuzz_support.h"
#include "content/mesh_format.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static FuzzBody body;
  static MeshVertex vertices[kMaxMeshVertices];
  static MeshPart parts[kMaxMeshParts];
  takeFuzzInput(body, data, size, kMeshFetchBufferSize);
  if (body.size >= kMeshHeaderSize) {
    sealFuzzDigest(body, 22, kMeshHeaderSize,
                   meshBodySize(readU32Le(body.bytes + 16), readU16Le(body.bytes + 20)));
  }
  const Result<ParsedMesh> parsed = parseMesh(std::span<const std::uint8_t>(body.bytes, body.size), vertices, parts);
  if (!parsed.ok()) return 0;
  const ParsedMesh& mesh = parsed.value();
  if (mesh.vertices.size() > kMaxMeshVertices || mesh.parts.size() > kMaxMeshParts) fatal();
  if (kMeshHeaderSize + meshBodySize(mesh.header.vertex_count, mesh.header.part_count) > body.size) fatal();
  if (!mesh.vertices.empty() &&
      std::memcmp(mesh.vertices.data(), body.bytes + kMeshHeaderSize, mesh.vertices.size_bytes()) != 0) {
    fatal();
  }
  for (const MeshPart& part : mesh.parts) {
    if (std::uint64_t{part.first_vertex} + part.vertex_count > mesh.vertices.size()) fatal();
  }
  return 0;
}
