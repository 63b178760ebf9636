// One frame: reset the command list for the current back buffer, clear to the sky colour and the
// far depth, draw every item of the draw list with the mesh pipeline, present with vertical sync
// and wait until the GPU has finished.
#include <windows.h>

#include <cstring>

#include "content/material_format.h"
#include "render/d3d_common_win.h"
#include "render/draw_list.h"
#include "render/renderer_win.h"
#include "runtime/client_app.h"
#include "runtime/frame.h"
#include "runtime/log_ring.h"
#include "world/scene.h"

namespace {

constexpr float kSkyColor[4] = {0.45f, 0.55f, 0.72f, 1.0f};
constexpr UINT kSyncIntervalVsync = 1;

// What the shaders see at b0 for one draw item; the rest of its 256-byte slot is never written.
struct DrawConstants {
  Matrix4 mvp;     // row-major, for row vectors
  float tint[4];   // red, green, blue, alpha
};
static_assert(sizeof(DrawConstants) == 80);
static_assert(offsetof(DrawConstants, tint) == 64);
static_assert(sizeof(MaterialColor) == sizeof(float) * 4);

DrawConstants makeDrawConstants(const Matrix4& mvp, const MaterialColor& tint) {
  DrawConstants constants{};
  constants.mvp = mvp;
  std::memcpy(constants.tint, &tint, sizeof(constants.tint));
  return constants;
}

Status writeDrawConstants(Renderer& renderer, const DrawConstants& constants, std::uint32_t item) {
  void* mapped = nullptr;
  TRY_STATUS(checkHresult(renderer.constant_buffer->Map(0, nullptr, &mapped)));
  std::memcpy(static_cast<std::uint8_t*>(mapped) + std::size_t{item} * kConstantSlotBytes, &constants,
              sizeof(constants));
  renderer.constant_buffer->Unmap(0, nullptr);
  return Status::success();
}

D3D12_RESOURCE_BARRIER transition(ID3D12Resource* resource, D3D12_RESOURCE_STATES before,
                                  D3D12_RESOURCE_STATES after) {
  D3D12_RESOURCE_BARRIER barrier{};
  barrier.Type = D3D12_RESOURCE_BARRIER_TYPE_TRANSITION;
  barrier.Flags = D3D12_RESOURCE_BARRIER_FLAG_NONE;
  barrier.Transition = {resource, D3D12_RESOURCE_BARRIER_ALL_SUBRESOURCES, before, after};
  return barrier;
}

Status resetCommandList(Renderer& renderer) {
  TRY_STATUS(waitForGpu(renderer));
  renderer.back_buffer_index = renderer.swap_chain->GetCurrentBackBufferIndex();
  ID3D12CommandAllocator* allocator = renderer.allocators[renderer.back_buffer_index];
  TRY_STATUS(checkHresult(allocator->Reset()));
  return checkHresult(renderer.command_list->Reset(allocator, nullptr));
}

Status beginFrame(Renderer& renderer) {
  TRY_STATUS(resetCommandList(renderer));
  if (renderer.srv_heap != nullptr) {
    ID3D12DescriptorHeap* heaps[] = {renderer.srv_heap};
    renderer.command_list->SetDescriptorHeaps(1, heaps);
  }
  return Status::success();
}

void setViewportAndScissor(Renderer& renderer) {
  const D3D12_VIEWPORT viewport{0.0f, 0.0f, static_cast<float>(renderer.width), static_cast<float>(renderer.height),
                                0.0f, 1.0f};
  const D3D12_RECT scissor{0, 0, static_cast<LONG>(renderer.width), static_cast<LONG>(renderer.height)};
  renderer.command_list->RSSetViewports(1, &viewport);
  renderer.command_list->RSSetScissorRects(1, &scissor);
}

void beginMainPass(Renderer& renderer) {
  ID3D12Resource* back_buffer = renderer.back_buffers[renderer.back_buffer_index];
  const D3D12_CPU_DESCRIPTOR_HANDLE rtv = toCpuHandle(renderer.rtv_handles[renderer.back_buffer_index]);
  const D3D12_CPU_DESCRIPTOR_HANDLE dsv = toCpuHandle(renderer.dsv_handle);
  const D3D12_RESOURCE_BARRIER barrier =
      transition(back_buffer, D3D12_RESOURCE_STATE_PRESENT, D3D12_RESOURCE_STATE_RENDER_TARGET);
  renderer.command_list->ResourceBarrier(1, &barrier);
  renderer.command_list->OMSetRenderTargets(1, &rtv, TRUE, &dsv);
  setViewportAndScissor(renderer);
  renderer.command_list->ClearRenderTargetView(rtv, kSkyColor, 0, nullptr);
  renderer.command_list->ClearDepthStencilView(dsv, D3D12_CLEAR_FLAG_DEPTH, kClearDepth, 0, 0, nullptr);
}

Status recordDraw(Renderer& renderer, std::uint32_t first_vertex, std::uint32_t vertex_count, const Matrix4& mvp,
                  const MaterialColor& tint, std::uint32_t texture_index, std::uint32_t item) {
  if (vertex_count == 0 || item >= kConstantSlots) return Status::success();
  if (texture_index >= kShaderResourceSlots) fatal();  // every material names a slot of the heap
  TRY_STATUS(writeDrawConstants(renderer, makeDrawConstants(mvp, tint), item));
  ID3D12GraphicsCommandList* list = renderer.command_list;
  list->SetPipelineState(renderer.pipeline_state);
  list->SetGraphicsRootSignature(renderer.root_signature);
  list->SetGraphicsRootConstantBufferView(0, renderer.constant_buffer_gpu_va + std::uint64_t{item} * kConstantSlotBytes);
  DescriptorHandle texture = renderer.srv_gpu_start;
  texture.ptr += std::uint64_t{texture_index} * renderer.srv_descriptor_size;
  list->SetGraphicsRootDescriptorTable(1, toGpuHandle(texture));
  list->IASetPrimitiveTopology(D3D_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
  const D3D12_VERTEX_BUFFER_VIEW view{renderer.vertex_buffer_view.gpu_address, renderer.vertex_buffer_view.size_bytes,
                                      renderer.vertex_buffer_view.stride_bytes};
  list->IASetVertexBuffers(0, 1, &view);
  list->DrawInstanced(vertex_count, 1, first_vertex, 0);
  return Status::success();
}

// The submitted list is fenced and waited for also when the present fails, so that nothing the
// GPU may still read is reset or released before it has finished.
Status submitAndPresent(Renderer& renderer) {
  ID3D12CommandList* lists[] = {renderer.command_list};
  renderer.queue->ExecuteCommandLists(1, lists);
  const Status presented = checkHresult(renderer.swap_chain->Present(kSyncIntervalVsync, 0));
  const Status fenced = signalAndWait(renderer);
  TRY_STATUS(presented);
  return fenced;
}

Status endFrame(Renderer& renderer) {
  const D3D12_RESOURCE_BARRIER barrier = transition(renderer.back_buffers[renderer.back_buffer_index],
                                                    D3D12_RESOURCE_STATE_RENDER_TARGET, D3D12_RESOURCE_STATE_PRESENT);
  renderer.command_list->ResourceBarrier(1, &barrier);
  TRY_STATUS(checkHresult(renderer.command_list->Close()));
  return submitAndPresent(renderer);
}

Status recordAndPresent(Renderer& renderer, const DrawList& list, const MaterialView& materials) {
  TRY_STATUS(beginFrame(renderer));
  beginMainPass(renderer);
  for (std::uint32_t i = 0; i < list.count; ++i) {
    const std::uint32_t slot = list.material_slot[i];
    if (slot >= materials.count) continue;
    TRY_STATUS(recordDraw(renderer, list.first_vertex[i], list.vertex_count[i], list.mvp[i], materials.tints[slot],
                          materials.texture_indices[slot], i));
  }
  return endFrame(renderer);
}

// A resize that failed part-way leaves the renderer without its back buffers or depth buffer.
bool hasTargets(const Renderer& renderer) {
  return renderer.back_buffers[0] != nullptr && renderer.back_buffers[1] != nullptr &&
         renderer.depth_buffer != nullptr;
}

}  // namespace

Status drawFrame(Renderer& renderer, const DrawList& list, const MaterialView& materials) {
  if (!renderer.initialized) fatal();
  if (renderer.width == 0 || renderer.height == 0) return Status::success();  // nothing to draw into
  if (!hasTargets(renderer)) {
    logText("graphics targets missing after a failed resize");
    return reportError(ClientError::HRESULTFailure);
  }
  const Status drawn = recordAndPresent(renderer, list, materials);
  if (!drawn.ok()) return reportError(drawn.error());
  return drawn;
}

Status renderFrame(ClientApp& app, const FrameOutput& output) {
  if (output.draw_list == nullptr || output.materials == nullptr) return Status::success();
  const MaterialTable& table = *output.materials;
  const MaterialView materials{table.tints.data(), table.texture_indices.data(), table.count};
  return drawFrame(app.renderer, *output.draw_list, materials);
}
