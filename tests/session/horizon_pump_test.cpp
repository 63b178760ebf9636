// Horizon frames through the TCP pump during play: the frame's unloads before its loads, a
// skippable load failure that lets the next load go on, and an error that ends the client before
// the rest of the stream is looked at.
#include <gtest/gtest.h>

#include <algorithm>

#include "runtime/frame.h"
#include "session/tcp_exchange.h"
#include "support/log_capture.h"
#include "world/chunk_slots.h"
#include "world/chunk_stream.h"
#include "world/world_fixture.h"

namespace {

// A game server whose stream bytes arrive whole at the next receive.
struct StreamStub {
  Bytes pending;

  static TcpReceiveResult receive(void* ctx, SocketHandle*, std::span<std::uint8_t> buffer) {
    auto* self = static_cast<StreamStub*>(ctx);
    if (self->pending.empty()) return {TcpReceiveResult::Kind::nothing, 0};
    const std::size_t n = std::min(buffer.size(), self->pending.size());
    std::copy_n(self->pending.begin(), n, buffer.begin());
    self->pending.erase(self->pending.begin(), self->pending.begin() + static_cast<std::ptrdiff_t>(n));
    return {TcpReceiveResult::Kind::data, static_cast<std::uint32_t>(n)};
  }
};

void putChunkIdBe(Bytes& b, ChunkId id) {
  for (std::int16_t v : {id.x, id.y, id.z, std::int16_t{0}}) {
    b.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(v) >> 8));
    b.push_back(static_cast<std::uint8_t>(v));
  }
}

struct Load {
  ChunkId id;
  std::uint32_t digest;
};

Bytes horizonFrame(const std::vector<Load>& loads, const std::vector<ChunkId>& unloads, std::uint8_t type = 5) {
  Bytes p = {static_cast<std::uint8_t>(loads.size()), static_cast<std::uint8_t>(unloads.size()), 0, 0};
  for (const Load& l : loads) {
    putChunkIdBe(p, l.id);
    for (int i = 3; i >= 0; --i) p.push_back(static_cast<std::uint8_t>(l.digest >> (8 * i)));
  }
  for (const ChunkId& id : unloads) putChunkIdBe(p, id);
  Bytes frame(3 + p.size(), 0);
  frame[0] = type;
  frame[1] = static_cast<std::uint8_t>(p.size() >> 8);
  frame[2] = static_cast<std::uint8_t>(p.size());
  std::copy(p.begin(), p.end(), frame.begin() + 3);
  return frame;
}

const Bytes kSpawnChunk = chunkBody({1}, {{0, 0}});
const std::uint32_t kSpawnDigest = horizonDigest(kSpawnChunk);

struct HorizonPumpTest : ::testing::Test, WorldFixture {
  StreamStub stream;
  FrameInput frame{};

  void SetUp() override {
    session->tcp_transport = TcpTransport{&stream, nullptr, &StreamStub::receive, nullptr};
    session->tcp_connection.socket = 1;
    clearLogRing();
  }

  void serveChunk(ChunkId id) { serve(std::string(chunkUrlPath(id).view()), kSpawnChunk); }

  // One frame's TCP pump with these stream bytes, then the chunk steps until nothing is queued.
  Status play(const Bytes& bytes) {
    stream.pending.insert(stream.pending.end(), bytes.begin(), bytes.end());
    Status status = pollTcp(*session, frame);
    if (status.ok()) status = pollTcp(*session, frame);  // frames received last time are handled now
    while (status.ok() && session->chunk_queues.pending_count + session->chunk_queues.ready_count > 0) {
      status = instantiateNextChunk(*session);
    }
    return status;
  }
};

}  // namespace

TEST_F(HorizonPumpTest, UnloadsComeBeforeLoadsSoAChunkListedInBothIsLoadedAgain) {
  serveChunk({0, 0, 0});
  serveChunk({1, 0, 0});
  ASSERT_TRUE(play(horizonFrame({{{0, 0, 0}, kSpawnDigest}, {{1, 0, 0}, kSpawnDigest}}, {})).ok());
  ASSERT_EQ(session->chunk_slots.count, 2u);
  drainLogLines();

  // The load is listed first on the wire; the unload still happens first.
  ASSERT_TRUE(play(horizonFrame({{{0, 0, 0}, kSpawnDigest}}, {{0, 0, 0}})).ok());
  EXPECT_EQ(drainLogLines(), (std::vector<std::string>{"chunk unloaded (0,0,0)", "chunk loaded (0,0,0)"}));
  ASSERT_EQ(session->chunk_slots.count, 2u);
  EXPECT_TRUE(chunkIdEquals(session->chunk_slots.slots[0].id, {1, 0, 0}));
  EXPECT_TRUE(chunkIdEquals(session->chunk_slots.slots[1].id, {0, 0, 0}));
  EXPECT_EQ(session->scene.object_count, 2u);
  EXPECT_EQ(requestsFor("/chunk/0_0_0"), 1u);  // the second load came from the disk cache
  EXPECT_TRUE(session->scene_dirty);
}

TEST_F(HorizonPumpTest, SkippableLoadFailuresAreLoggedAndTheNextLoadGoesOn) {
  serveChunk({4, 0, 0});
  serveChunk({5, 0, 0});
  const Bytes frame_bytes =
      horizonFrame({{{3, 0, 0}, kSpawnDigest}, {{4, 0, 0}, 0x0BADF00D}, {{5, 0, 0}, kSpawnDigest}}, {});
  ASSERT_TRUE(play(frame_bytes).ok());
  EXPECT_EQ(drainLogLines(),
            (std::vector<std::string>{
                "chunk fetch failed id=(3,0,0)", "chunk skipped id=(3,0,0) err=ChunkFetchFailed",
                "chunk hash failed expected=0x0badf00d len=" + std::to_string(kSpawnChunk.size()),
                "chunk skipped id=(4,0,0) err=ChunkHashFailed", "chunk loaded (5,0,0)"}));
  ASSERT_EQ(session->chunk_slots.count, 1u);
  EXPECT_TRUE(chunkIdEquals(session->chunk_slots.slots[0].id, {5, 0, 0}));
}

TEST_F(HorizonPumpTest, ErrorThatIsNotSkippableStopsTheRestOfTheStream) {
  serveChunk({6, 0, 0});
  serveChunk({7, 0, 0});
  serveChunk({8, 0, 0});
  Bytes stream_bytes = horizonFrame({{{6, 0, 0}, kSpawnDigest}}, {});
  const Bytes type_four = horizonFrame({{{7, 0, 0}, kSpawnDigest}}, {}, 4);
  const Bytes after = horizonFrame({{{8, 0, 0}, kSpawnDigest}}, {});
  stream_bytes.insert(stream_bytes.end(), type_four.begin(), type_four.end());
  stream_bytes.insert(stream_bytes.end(), after.begin(), after.end());

  const Status status = play(stream_bytes);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error(), ClientError::HorizonFrameInvalid);
  EXPECT_EQ(drainLogLines(), std::vector<std::string>{"horizon frame invalid type=4"});
  EXPECT_EQ(requestsFor("/chunk/6_0_0"), 1u);  // the frame before was handled
  EXPECT_EQ(requestsFor("/chunk/7_0_0"), 0u);
  EXPECT_EQ(requestsFor("/chunk/8_0_0"), 0u);  // the frame after was never looked at
}
