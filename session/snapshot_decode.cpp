/*
 * Decodes snapshot datagrams from their wire bytes. parseDatagram checks the header and type, then
 * parseSnapshotBody reads the body header and walks the records one after another, letting
 * parseEntityRecord report how many bytes each one took. entityRecordSize derives that length from
 * the flags byte alone, so a record's length is checked before any of its fields is read. Any
 * failure rejects the whole datagram.
 */
#include "session/snapshot_decode.h"

#include "runtime/byte_order.h"
#include "runtime/log_format.h"

namespace {

// Reads the 18 pose bytes at p: three 32-bit values, then three 16-bit big-endian values. The
// caller makes sure all 18 are present.
EntityPose readPose(const std::uint8_t* p) {
  return EntityPose{readI32Be(p), readI32Be(p + 4), readI32Be(p + 8),
                    readI16Be(p + 12), readI16Be(p + 14), readI16Be(p + 16)};
}

}  // namespace

std::optional<DatagramHeader> parseDatagramHeader(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kDatagramHeaderBytes) return std::nullopt;
  if (readU16Be(bytes.data() + kDatagramMagicOffset) != kDatagramMagic) return std::nullopt;
  return DatagramHeader{readU64Be(bytes.data() + kDatagramTokenOffset), bytes[kDatagramTypeOffset]};
}

// A set full bit overrides the other bits, so flags 0x0F still give 30 bytes. Otherwise the other
// bits add up; for example, flags 0x06 (pose and state) give 2 + 18 + 1 = 21 bytes.
std::size_t entityRecordSize(std::uint8_t flags) {
  if ((flags & kRecordFull) != 0) return kFullRecordBytes;
  std::size_t size = kRecordPrefixBytes;
  if ((flags & kRecordPose) != 0) size += kPoseBytes;
  if ((flags & kRecordState) != 0) size += 1;
  if ((flags & kRecordChunkIndex) != 0) size += 1;
  return size;
}

void parseFullEntityRecord(std::span<const std::uint8_t, kFullRecordBytes> bytes, EntityRecord& out) {
  const std::uint8_t* p = bytes.data();
  out = EntityRecord{};
  out.slot = p[0];
  out.flags = p[1];
  out.entity_id = readU32Be(p + kFullEntityIdOffset);
  out.mesh_id = readU16Be(p + kFullMeshIdOffset);
  out.server_state = p[kFullServerStateOffset];
  out.chunk_index = p[kFullChunkIndexOffset];
  out.pose = readPose(p + kFullPoseOffset);
}

std::optional<std::size_t> parseEntityRecord(std::span<const std::uint8_t> bytes, EntityRecord& out) {
  if (bytes.size() < kRecordPrefixBytes) return std::nullopt;
  // The size comes from the flags byte alone, so a record that is cut short is caught before any
  // field is read.
  const std::size_t size = entityRecordSize(bytes[1]);
  if (bytes.size() < size) return std::nullopt;
  if ((bytes[1] & kRecordFull) != 0) {
    parseFullEntityRecord(bytes.first<kFullRecordBytes>(), out);
    return size;
  }
  // Partial: pose, then state, then chunk index, each only when its flag is set.
  out = EntityRecord{};
  out.slot = bytes[0];
  out.flags = bytes[1];
  // The cursor visits the fields in the same order that entityRecordSize counts them, so it stops
  // exactly at the returned size.
  std::size_t at = kRecordPrefixBytes;
  if ((out.flags & kRecordPose) != 0) {
    out.pose = readPose(bytes.data() + at);
    at += kPoseBytes;
  }
  if ((out.flags & kRecordState) != 0) out.server_state = bytes[at++];
  if ((out.flags & kRecordChunkIndex) != 0) out.chunk_index = bytes[at++];
  return size;
}

bool parseSnapshotBody(std::span<const std::uint8_t> body, SnapshotDatagram& out) {
  if (body.size() < kSnapshotBodyHeaderBytes) return false;
  out.ack = readU32Be(body.data() + kSnapshotAckOffset);
  out.presence_mask = readU32Be(body.data() + kSnapshotMaskOffset);
  const std::uint8_t count = body[kSnapshotCountOffset];
  // There is at most one record per slot, and this check also keeps records[i] within the array.
  if (count > kSnapshotMaxRecords) return false;
  out.record_count = count;
  std::size_t at = kSnapshotBodyHeaderBytes;
  for (std::size_t i = 0; i < count; ++i) {
    const std::optional<std::size_t> size = parseEntityRecord(body.subspan(at), out.records[i]);
    if (!size) return false;
    at += *size;
  }
  return at == body.size();  // the last record ends exactly at the end
}

std::optional<SnapshotDatagram> parseDatagram(std::span<const std::uint8_t> bytes) {
  const std::optional<DatagramHeader> header = parseDatagramHeader(bytes);
  if (!header || header->type != kDatagramTypeSnapshot) return std::nullopt;
  SnapshotDatagram snapshot{};
  snapshot.token = header->token;
  // The body starts after the fixed header, and parseDatagramHeader already made sure the span is
  // at least that long. On failure, the partly filled snapshot is thrown away.
  if (!parseSnapshotBody(bytes.subspan(kDatagramHeaderBytes), snapshot)) return std::nullopt;
  return snapshot;
}

void logMalformedDatagram(std::size_t length) {
  LogMessage<kLogMessageCapacity> m;
  m.text("client udp malformed datagram len=").u64(length);
  m.enqueue();
}
