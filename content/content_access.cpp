/*
 * Shared content helpers: FNV-1a digests over spans, magic-prefix comparison, the fixed id-to-name
 * tables that buildAssetPath turns into request paths, and a checked wrapper around the HTTP
 * service's get callback. No function keeps state, and the name tables are read-only.
 */
#include "content/content_access.h"

#include <cstring>

#include "runtime/errors.h"

namespace {

constexpr std::string_view kMeshPathPrefix = "/mesh/";
constexpr std::string_view kMaterialPathPrefix = "/material/";

// Indexed by id; entry 0 is the unnamed id 0.
constexpr std::string_view kMeshNames[] = {"", "room", "framed_mirror", "avatar"};
// Ids at or past the end of a table have no name, and assetName returns an empty view for them.
constexpr std::string_view kMaterialNames[] = {"", "dark_green", "red", "blue", "green",
                                               "yellow", "brown", "white", "slate"};

// The longest name plus its prefix must fit the path buffer; buildAssetPath still checks the
// length at run time.
static_assert(kMaterialPathPrefix.size() + std::string_view("dark_green").size() <= kAssetPathCapacity);

}  // namespace

std::uint32_t fnv1a32(std::span<const std::uint8_t> bytes) {
  std::uint32_t hash = kFnv1a32OffsetBasis;
  for (std::uint8_t b : bytes) {
    // FNV-1a XORs each byte in before the multiply; doing the multiply first would give FNV-1 and
    // different digests.
    hash ^= b;
    hash *= kFnv1a32Prime;
  }
  return hash;
}

std::uint32_t bodyHash(std::span<const std::uint8_t> body, std::size_t header_size) {
  // A body of exactly header_size bytes has nothing to hash and yields 0 rather than the offset
  // basis.
  if (body.size() <= header_size) return 0;
  return fnv1a32(body.subspan(header_size));
}

bool bodyHashMatches(std::span<const std::uint8_t> body, std::size_t header_size, std::uint32_t expected) {
  return bodyHash(body, header_size) == expected;
}

bool magicEquals(std::span<const std::uint8_t> bytes, std::span<const std::uint8_t> magic) {
  if (bytes.size() < magic.size()) return false;
  // memcmp is skipped for an empty magic, which always matches.
  return magic.empty() || std::memcmp(bytes.data(), magic.data(), magic.size()) == 0;
}

bool magicEquals(std::span<const std::uint8_t> bytes, std::string_view magic) {
  return magicEquals(bytes, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(magic.data()),
                                                          magic.size()));
}

std::string_view assetName(AssetKind kind, std::uint16_t id) {
  switch (kind) {
    case AssetKind::mesh:
      return id < std::size(kMeshNames) ? kMeshNames[id] : std::string_view();
    case AssetKind::material:
      return id < std::size(kMaterialNames) ? kMaterialNames[id] : std::string_view();
    default:
      fatal();
  }
}

std::size_t buildAssetPath(char (&destination)[kAssetPathCapacity], AssetKind kind, std::uint16_t id) {
  std::string_view prefix;
  switch (kind) {
    case AssetKind::mesh:
      prefix = kMeshPathPrefix;
      break;
    case AssetKind::material:
      prefix = kMaterialPathPrefix;
      break;
    default:
      fatal();
  }
  const std::string_view name = assetName(kind, id);
  if (prefix.size() + name.size() > kAssetPathCapacity) fatal();
  std::memcpy(destination, prefix.data(), prefix.size());
  // No terminating NUL is written; callers use the returned length. An unnamed id yields only the
  // prefix: mesh id 9 gives "/mesh/" with length 6, and material id 1 gives "/material/dark_green"
  // with length 20.
  if (!name.empty()) std::memcpy(destination + prefix.size(), name.data(), name.size());
  return prefix.size() + name.size();
}

std::optional<std::uint32_t> fetchInto(const HttpService& http, std::string_view host, std::uint16_t port,
                                       bool tls, std::string_view path, std::span<std::uint8_t> destination) {
  if (path.empty() || destination.empty() || http.get == nullptr) fatal();
  // The two empty arguments are passed to get as they are, and the body is written straight into
  // destination.
  const std::optional<std::uint32_t> length = http.get(http.ctx, host, port, tls, path, {}, {}, destination);
  if (!length.has_value() || *length == 0) return std::nullopt;
  // A length beyond the buffer means the service broke its contract, so the process stops instead
  // of returning that length.
  if (*length > destination.size()) fatal();
  return length;
}
