// Changes to a live renderer and its end: following the window's size, replacing the vertex buffer
// when the scene changed, and releasing every object once at shutdown.
#include <windows.h>

#include "render/d3d_common_win.h"
#include "render/renderer_win.h"
#include "runtime/client_app.h"
#include "runtime/log_ring.h"

namespace {

Status resizeSwapChain(Renderer& renderer, std::uint32_t width, std::uint32_t height) {
  if (width == renderer.width && height == renderer.height) return Status::success();
  TRY_STATUS(waitForGpu(renderer));
  for (ID3D12Resource*& buffer : renderer.back_buffers) releaseCom(buffer);
  TRY_STATUS(checkHresult(renderer.swap_chain->ResizeBuffers(kBackBufferCount, width, height, kColorFormat, 0)));
  renderer.width = width;
  renderer.height = height;
  renderer.back_buffer_index = renderer.swap_chain->GetCurrentBackBufferIndex();
  TRY_STATUS(createRenderTargetViews(renderer));
  releaseCom(renderer.depth_buffer);
  return createDepthBuffer(renderer);
}

}  // namespace

void releaseOffscreenTargets(Renderer& renderer) {
  releaseCom(renderer.offscreen_color);  // the GPU never uses them: no wait needed
  releaseCom(renderer.offscreen_depth);
}

Status resizeRenderer(Renderer& renderer, std::uint32_t width, std::uint32_t height) {
  TRY_STATUS(resizeSwapChain(renderer, width, height));
  releaseOffscreenTargets(renderer);
  TRY_STATUS(createOffscreenDepthTarget(renderer));
  return createOffscreenColorTarget(renderer);
}

void resizeGraphics(ClientApp& app) {
  if (!app.renderer.initialized) return;
  const std::uint32_t width = app.window.client_width;
  const std::uint32_t height = app.window.client_height;
  if (width == 0 || height == 0) return;  // minimised: keep the buffers
  if (!resizeRenderer(app.renderer, width, height).ok()) logText("graphics resize failed");
}

Status rebuildVertexBuffer(Renderer& renderer, const MeshVertex* vertices, std::uint32_t vertex_count) {
  TRY_STATUS(waitForGpu(renderer));
  releaseCom(renderer.vertex_buffer);
  renderer.vertex_buffer_view = VertexBufferView{};
  return createVertexBuffer(renderer, vertices, vertex_count);
}

void releaseRendererCore(Renderer& renderer) {
  if (!renderer.initialized) return;
  (void)waitForGpu(renderer);  // release goes on whatever the wait says
  if (renderer.fence_event != nullptr) {
    CloseHandle(static_cast<HANDLE>(renderer.fence_event));
    renderer.fence_event = nullptr;
  }
  releaseCom(renderer.depth_buffer);
  releaseInterface(renderer.dsv_heap);
  releaseInterface(renderer.command_list);
  for (ID3D12CommandAllocator*& allocator : renderer.allocators) releaseInterface(allocator);
  releaseInterface(renderer.fence);
  for (ID3D12Resource*& buffer : renderer.back_buffers) releaseCom(buffer);
  releaseInterface(renderer.rtv_heap);
  releaseInterface(renderer.swap_chain);
  releaseInterface(renderer.queue);
  releaseInterface(renderer.device);
  releaseInterface(renderer.factory);
  renderer.initialized = false;
}

void releaseRenderer(Renderer& renderer) {
  if (!renderer.initialized) return;
  (void)waitForGpu(renderer);
  releaseCom(renderer.vertex_buffer);
  releaseOffscreenTargets(renderer);
  releaseCom(renderer.constant_buffer);
  releaseCom(renderer.white_texture);
  releaseInterface(renderer.offscreen_dsv_heap);
  releaseInterface(renderer.pipeline_state);
  releaseInterface(renderer.root_signature);
  releaseInterface(renderer.srv_heap);
  releaseInterface(renderer.offscreen_rtv_heap);
  releaseRendererCore(renderer);
}
