#include <d3d12.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "content/material_format.h"
#include "content/mesh_format.h"
#include "platform/window_win.h"
#include "render/camera.h"
#include "render/d3d_doubles_win.h"
#include "render/draw_list.h"
#include "render/renderer_win.h"
#include "runtime/client_app.h"
#include "support/log_capture.h"
#include "support/win_test_files.h"

namespace {

constexpr std::uint32_t kTestWidth = 256;
constexpr std::uint32_t kTestHeight = 192;
constexpr DWORD kReleaseLimitMs = 10000;  // a release that takes longer waits for ever
constexpr int kSkyRed = 115, kSkyGreen = 140, kSkyBlue = 184;  // (0.45, 0.55, 0.72) in 8 bits

struct Pixel {
  int r, g, b, a;
};

std::vector<std::uint8_t> readShader(const char* name) {
  std::string dir = GAME_EXE_PATH;
  dir = dir.substr(0, dir.find_last_of('/') + 1);
  const std::string bytes = readFile(windowsPathOf(dir + name));
  return {bytes.begin(), bytes.end()};
}

MeshVertex vertex(float x, float y, float z = 0.5f) {
  MeshVertex v{};
  v.position = {x, y, z};
  v.texcoord = {0.5f, 0.5f};
  return v;
}

// Clip-space triangles drawn with an identity matrix. Front faces wind counter-clockwise on screen.
const std::vector<MeshVertex> kCentreTriangle = {vertex(-0.5f, -0.5f), vertex(0.5f, -0.5f), vertex(0.0f, 0.5f)};
const std::vector<MeshVertex> kClockwiseTriangle = {vertex(-0.5f, -0.5f), vertex(0.0f, 0.5f), vertex(0.5f, -0.5f)};

class RendererTest : public ::testing::Test {
 protected:
  void SetUp() override {
    context_.window = &window_;
    context_.input = &input_;
    ASSERT_TRUE(createWindow(context_, kWindowTitle, kTestWidth, kTestHeight).ok());
    vertex_shader_ = readShader("mesh_vertex.cso");
    pixel_shader_ = readShader("mesh_pixel.cso");
    ASSERT_FALSE(vertex_shader_.empty());
    ASSERT_FALSE(pixel_shader_.empty());
    tints_[0] = {1.0f, 0.0f, 0.0f, 1.0f};
    tints_[1] = {0.0f, 0.0f, 1.0f, 1.0f};
  }
  void TearDown() override {
    if (!release_abandoned_) releaseRenderer(renderer_);
    destroyWindow(window_);
    InputState drain;
    pumpMessages(drain);
  }

  Status init(const std::vector<MeshVertex>& vertices, RasterOptions options = {}) {
    return initRenderer(renderer_, window_.hwnd, window_.client_width, window_.client_height, vertices.data(),
                        static_cast<std::uint32_t>(vertices.size()), vertex_shader_, pixel_shader_, options);
  }

  // One item per entry: {first vertex, vertex count, material slot}, all with an identity matrix.
  DrawList list(std::initializer_list<std::array<std::uint32_t, 3>> items) {
    DrawList l;
    for (const auto& item : items) {
      l.first_vertex[l.count] = item[0];
      l.vertex_count[l.count] = item[1];
      l.material_slot[l.count] = item[2];
      l.mvp[l.count] = mat4Identity();
      ++l.count;
    }
    return l;
  }
  MaterialView materials(std::uint32_t count) { return {tints_.data(), texture_slots_.data(), count}; }

  // Copies the back buffer just presented into a readback buffer and returns its pixels.
  std::vector<std::uint8_t> readBackBuffer(std::uint32_t& row_pitch) {
    Renderer& r = renderer_;
    ID3D12Resource* back = r.back_buffers[r.back_buffer_index];
    const D3D12_RESOURCE_DESC desc = back->GetDesc();
    D3D12_PLACED_SUBRESOURCE_FOOTPRINT footprint{};
    UINT64 total = 0;
    r.device->GetCopyableFootprints(&desc, 0, 1, 0, &footprint, nullptr, nullptr, &total);
    D3D12_HEAP_PROPERTIES heap{};
    heap.Type = D3D12_HEAP_TYPE_READBACK;
    D3D12_RESOURCE_DESC buffer_desc{};
    buffer_desc.Dimension = D3D12_RESOURCE_DIMENSION_BUFFER;
    buffer_desc.Width = total;
    buffer_desc.Height = buffer_desc.DepthOrArraySize = buffer_desc.MipLevels = 1;
    buffer_desc.SampleDesc = {1, 0};
    buffer_desc.Layout = D3D12_TEXTURE_LAYOUT_ROW_MAJOR;
    ID3D12Resource* readback = nullptr;
    EXPECT_GE(r.device->CreateCommittedResource(&heap, D3D12_HEAP_FLAG_NONE, &buffer_desc,
                                                D3D12_RESOURCE_STATE_COPY_DEST, nullptr, IID_PPV_ARGS(&readback)),
              0);
    EXPECT_GE(r.allocators[0]->Reset(), 0);
    EXPECT_GE(r.command_list->Reset(r.allocators[0], nullptr), 0);
    D3D12_RESOURCE_BARRIER barrier{};
    barrier.Type = D3D12_RESOURCE_BARRIER_TYPE_TRANSITION;
    barrier.Transition = {back, D3D12_RESOURCE_BARRIER_ALL_SUBRESOURCES, D3D12_RESOURCE_STATE_PRESENT,
                          D3D12_RESOURCE_STATE_COPY_SOURCE};
    r.command_list->ResourceBarrier(1, &barrier);
    D3D12_TEXTURE_COPY_LOCATION dst{};
    dst.pResource = readback;
    dst.Type = D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT;
    dst.PlacedFootprint = footprint;
    D3D12_TEXTURE_COPY_LOCATION src{};
    src.pResource = back;
    src.Type = D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
    r.command_list->CopyTextureRegion(&dst, 0, 0, 0, &src, nullptr);
    std::swap(barrier.Transition.StateBefore, barrier.Transition.StateAfter);
    r.command_list->ResourceBarrier(1, &barrier);
    EXPECT_GE(r.command_list->Close(), 0);
    ID3D12CommandList* lists[] = {r.command_list};
    r.queue->ExecuteCommandLists(1, lists);
    EXPECT_TRUE(signalAndWait(r).ok());
    std::vector<std::uint8_t> pixels(total);
    void* mapped = nullptr;
    EXPECT_GE(readback->Map(0, nullptr, &mapped), 0);
    std::memcpy(pixels.data(), mapped, total);
    readback->Unmap(0, nullptr);
    readback->Release();
    row_pitch = footprint.Footprint.RowPitch;
    return pixels;
  }

  // Releases the renderer on a worker thread; false when that has not finished within the limit
  // (the thread is then left waiting and the fixture does not release again).
  bool releaseWithinLimit() {
    const HANDLE worker = CreateThread(
        nullptr, 0,
        [](void* renderer) -> DWORD {
          releaseRenderer(*static_cast<Renderer*>(renderer));
          return 0;
        },
        &renderer_, 0, nullptr);
    if (worker == nullptr) return false;
    const bool finished = WaitForSingleObject(worker, kReleaseLimitMs) == WAIT_OBJECT_0;
    CloseHandle(worker);
    release_abandoned_ = !finished;
    return finished;
  }

  // Puts the doubles in place of the renderer's queue and swap chain.
  void installDoubles() {
    queue_.wrap(renderer_.queue);
    queue_.watched_fence = renderer_.fence;
    renderer_.queue = &queue_;
    swap_chain_.wrap(renderer_.swap_chain);
    renderer_.swap_chain = &swap_chain_;
  }

  void expectDoublesReleasedOnce() {
    EXPECT_TRUE(queue_.realReleased());
    EXPECT_TRUE(swap_chain_.realReleased());
    EXPECT_EQ(queue_.releasesPastZero(), 0u);
    EXPECT_EQ(swap_chain_.releasesPastZero(), 0u);
    EXPECT_EQ(renderer_.queue, nullptr);
    EXPECT_EQ(renderer_.swap_chain, nullptr);
  }

  Pixel pixelAt(std::uint32_t x, std::uint32_t y) {
    std::uint32_t pitch = 0;
    const std::vector<std::uint8_t> pixels = readBackBuffer(pitch);
    const std::uint8_t* p = pixels.data() + std::size_t{y} * pitch + std::size_t{x} * 4;
    return {p[0], p[1], p[2], p[3]};
  }

  void expectPixel(Pixel actual, int r, int g, int b) {
    EXPECT_NEAR(actual.r, r, 1);
    EXPECT_NEAR(actual.g, g, 1);
    EXPECT_NEAR(actual.b, b, 1);
    EXPECT_EQ(actual.a, 255);
  }

  WindowState window_;
  InputState input_;
  WindowContext context_;
  QueueDouble queue_;  // outlive the renderer that points to them
  SwapChainDouble swap_chain_;
  Renderer renderer_;
  bool release_abandoned_ = false;
  std::vector<std::uint8_t> vertex_shader_;
  std::vector<std::uint8_t> pixel_shader_;
  std::array<MaterialColor, 2> tints_{};
  std::array<std::uint32_t, 2> texture_slots_{0, 0};
};

TEST_F(RendererTest, DrawsTheTintedTriangleOverTheSkyColour) {
  ASSERT_TRUE(init(kCentreTriangle).ok());
  EXPECT_EQ(renderer_.width, kTestWidth);
  EXPECT_EQ(renderer_.height, kTestHeight);
  EXPECT_EQ(renderer_.vertex_buffer_view.size_bytes, 60u);
  EXPECT_EQ(renderer_.vertex_buffer_view.stride_bytes, 20u);
  // Item 1 names a material slot past the table and would cover everything blue: it is skipped.
  ASSERT_TRUE(drawFrame(renderer_, list({{0, 3, 0}, {0, 3, 2}}), materials(2)).ok());
  const std::uint64_t fence_after_frame = renderer_.fence_value;
  expectPixel(pixelAt(kTestWidth / 2, kTestHeight / 2), 255, 0, 0);
  expectPixel(pixelAt(4, 4), kSkyRed, kSkyGreen, kSkyBlue);
  expectPixel(pixelAt(kTestWidth - 4, kTestHeight - 4), kSkyRed, kSkyGreen, kSkyBlue);
  EXPECT_GT(fence_after_frame, 0u);
}

TEST_F(RendererTest, BackFacesAreCulledOnlyWhenAsked) {
  ASSERT_TRUE(init(kClockwiseTriangle).ok());
  ASSERT_TRUE(drawFrame(renderer_, list({{0, 3, 1}}), materials(2)).ok());
  expectPixel(pixelAt(kTestWidth / 2, kTestHeight / 2), kSkyRed, kSkyGreen, kSkyBlue);
  releaseRenderer(renderer_);
  ASSERT_TRUE(init(kClockwiseTriangle, RasterOptions{true, false}).ok());
  ASSERT_TRUE(drawFrame(renderer_, list({{0, 3, 1}}), materials(2)).ok());
  expectPixel(pixelAt(kTestWidth / 2, kTestHeight / 2), 0, 0, 255);
}

TEST_F(RendererTest, AnEmptyListStillClearsAndPresents) {
  ASSERT_TRUE(init(kCentreTriangle).ok());
  const std::uint64_t before = renderer_.fence_value;
  ASSERT_TRUE(drawFrame(renderer_, list({}), materials(2)).ok());
  EXPECT_EQ(renderer_.fence_value, before + 1);
  expectPixel(pixelAt(kTestWidth / 2, kTestHeight / 2), kSkyRed, kSkyGreen, kSkyBlue);
}

TEST_F(RendererTest, ResizeRemakesTargetsAndKeepsDrawing) {
  ASSERT_TRUE(init(kCentreTriangle).ok());
  ID3D12Resource* const first_back_buffer = renderer_.back_buffers[0];
  // The same size keeps the swap chain's buffers but still makes new offscreen targets.
  ASSERT_TRUE(resizeRenderer(renderer_, kTestWidth, kTestHeight).ok());
  EXPECT_EQ(renderer_.back_buffers[0], first_back_buffer);
  EXPECT_NE(renderer_.offscreen_color, nullptr);
  ASSERT_TRUE(resizeRenderer(renderer_, 128, 96).ok());
  EXPECT_EQ(renderer_.width, 128u);
  EXPECT_EQ(renderer_.height, 96u);
  EXPECT_EQ(renderer_.depth_buffer->GetDesc().Width, 128u);
  EXPECT_EQ(renderer_.offscreen_color->GetDesc().Height, 96u);
  ASSERT_TRUE(drawFrame(renderer_, list({{0, 3, 0}}), materials(2)).ok());
  EXPECT_EQ(renderer_.back_buffers[renderer_.back_buffer_index]->GetDesc().Width, 128u);
  expectPixel(pixelAt(64, 48), 255, 0, 0);
  expectPixel(pixelAt(2, 2), kSkyRed, kSkyGreen, kSkyBlue);
}

TEST_F(RendererTest, RebuildReplacesTheVertexBuffer) {
  ASSERT_TRUE(init(kCentreTriangle).ok());
  // A triangle over the top-left corner only.
  const std::vector<MeshVertex> corner = {vertex(-1.0f, 1.0f), vertex(-1.0f, 0.0f), vertex(0.0f, 1.0f)};
  const std::vector<MeshVertex> both = {kCentreTriangle[0], kCentreTriangle[1], kCentreTriangle[2],
                                        corner[0], corner[1], corner[2]};
  ASSERT_TRUE(rebuildVertexBuffer(renderer_, both.data(), 6).ok());
  EXPECT_EQ(renderer_.vertex_buffer_view.size_bytes, 120u);
  ASSERT_TRUE(drawFrame(renderer_, list({{3, 3, 1}}), materials(2)).ok());
  expectPixel(pixelAt(4, 4), 0, 0, 255);
  expectPixel(pixelAt(kTestWidth / 2, kTestHeight / 2), kSkyRed, kSkyGreen, kSkyBlue);
  EXPECT_EQ(rebuildVertexBuffer(renderer_, both.data(), 0).error(), ClientError::InvalidMesh);
  EXPECT_EQ(renderer_.vertex_buffer, nullptr);
}

TEST_F(RendererTest, InvalidInputsAreNamedErrors) {
  const std::vector<std::uint8_t> keep = pixel_shader_;
  pixel_shader_.clear();
  EXPECT_EQ(init(kCentreTriangle).error(), ClientError::InvalidShader);
  releaseRenderer(renderer_);
  pixel_shader_ = keep;
  EXPECT_EQ(init({}).error(), ClientError::InvalidMesh);
}

TEST_F(RendererTest, ReleaseIsSafeTwiceAndOnANeverBuiltRenderer) {
  Renderer never_built;
  releaseRenderer(never_built);
  ASSERT_TRUE(init(kCentreTriangle).ok());
  releaseRenderer(renderer_);
  EXPECT_FALSE(renderer_.initialized);
  EXPECT_EQ(renderer_.device, nullptr);
  EXPECT_EQ(renderer_.swap_chain, nullptr);
  EXPECT_EQ(renderer_.vertex_buffer, nullptr);
  releaseRenderer(renderer_);
}

TEST_F(RendererTest, WindowResizeReachesOnlyABuiltRendererWithANonZeroSize) {
  auto app = std::make_unique<ClientApp>();
  app->window = window_;
  app->renderer.initialized = false;
  app->window.client_width = 100;
  app->window.client_height = 80;
  resizeGraphics(*app);  // nothing to resize yet
  ASSERT_TRUE(initRenderer(app->renderer, window_.hwnd, kTestWidth, kTestHeight, kCentreTriangle.data(), 3,
                           vertex_shader_, pixel_shader_, RasterOptions{})
                  .ok());
  app->window.client_width = 0;
  resizeGraphics(*app);  // minimised: the buffers stay
  EXPECT_EQ(app->renderer.width, kTestWidth);
  app->window.client_width = 100;
  resizeGraphics(*app);
  EXPECT_EQ(app->renderer.width, 100u);
  EXPECT_EQ(app->renderer.height, 80u);
  releaseRenderer(app->renderer);
}

// A signal the queue refused must not become the value shutdown waits for: that wait would never
// end. The frame fails with its one line and the release finishes, releasing everything once.
TEST_F(RendererTest, AFailedSignalLeavesTheFenceValueAndReleaseDoesNotHang) {
  ASSERT_TRUE(init(kCentreTriangle).ok());
  installDoubles();
  ASSERT_TRUE(drawFrame(renderer_, list({{0, 3, 0}}), materials(2)).ok());
  const std::uint64_t before = renderer_.fence_value;
  queue_.fail_signals = true;
  queue_.calls.clear();
  clearLogRing();
  EXPECT_EQ(drawFrame(renderer_, list({{0, 3, 0}}), materials(2)).error(), ClientError::HRESULTFailure);
  EXPECT_EQ(queue_.calls, (std::vector<std::string>{"execute", "signal " + std::to_string(before + 1) + " failed"}));
  EXPECT_EQ(renderer_.fence_value, before);
  EXPECT_EQ(drainLogLines(), std::vector<std::string>{"error: platform (HRESULTFailure)"});
  ASSERT_TRUE(releaseWithinLimit());
  expectDoublesReleasedOnce();
}

// The list was submitted before the present failed: it is fenced and waited for before the error
// goes up, so the release that follows never frees what the GPU may still read.
TEST_F(RendererTest, AFailedPresentStillFencesTheSubmittedList) {
  ASSERT_TRUE(init(kCentreTriangle).ok());
  installDoubles();
  const std::uint64_t before = renderer_.fence_value;
  swap_chain_.fail_present = true;
  clearLogRing();
  EXPECT_EQ(drawFrame(renderer_, list({{0, 3, 0}}), materials(2)).error(), ClientError::HRESULTFailure);
  EXPECT_EQ(swap_chain_.presents, 1u);
  EXPECT_EQ(queue_.calls, (std::vector<std::string>{"execute", "signal " + std::to_string(before + 1)}));
  EXPECT_EQ(renderer_.fence_value, before + 1);
  EXPECT_GE(renderer_.fence->GetCompletedValue(), before + 1);
  EXPECT_EQ(drainLogLines(), std::vector<std::string>{"error: platform (HRESULTFailure)"});
  ASSERT_TRUE(releaseWithinLimit());
  expectDoublesReleasedOnce();
}

TEST_F(RendererTest, ReportsTheShaderModel) {
  ASSERT_TRUE(init(kCentreTriangle).ok());
  const std::optional<std::uint32_t> model = queryShaderModel(renderer_);
  ASSERT_TRUE(model.has_value());
  EXPECT_GE(*model, 0x50u);
  EXPECT_LE(*model, 0x51u);
}

}  // namespace
