// The Direct3D 12 state of the client, held by value in ClientApp. The record itself is portable
// (interfaces are only named, handles are plain numbers) so that ClientApp can hold it everywhere;
// everything that touches Direct3D lives in render/*_win.cpp.
//
// The renderer owns one reference to every object it points to and the fence event; it keeps at
// most one frame in flight (the CPU waits for the GPU after every submission).
#pragma once

#include <array>
#include <cstdint>

struct ID3D12CommandAllocator;
struct ID3D12CommandQueue;
struct ID3D12DescriptorHeap;
struct ID3D12Device;
struct ID3D12Fence;
struct ID3D12GraphicsCommandList;
struct ID3D12PipelineState;
struct ID3D12Resource;
struct ID3D12RootSignature;
struct IDXGIFactory4;
struct IDXGISwapChain4;

inline constexpr std::uint32_t kBackBufferCount = 2;
inline constexpr std::uint32_t kAdapterDescriptionBytes = 48;
inline constexpr std::uint32_t kShaderResourceSlots = 16;
inline constexpr std::uint32_t kWhiteTextureSlot = 0;
inline constexpr std::uint32_t kOffscreenColorSlot = 1;
inline constexpr std::uint32_t kMeshVertexStride_bytes = 20;  // position (12 bytes), then uv (8)
inline constexpr std::uint32_t kConstantSlotBytes = 256;
inline constexpr std::uint32_t kConstantSlots = 32;
inline constexpr std::uint32_t kConstantBufferBytes = kConstantSlotBytes * kConstantSlots;

// A descriptor's CPU or GPU address, as the descriptor heap hands it out.
struct DescriptorHandle {
  std::uint64_t ptr = 0;
};

struct VertexBufferView {
  std::uint64_t gpu_address = 0;
  std::uint32_t size_bytes = 0;
  std::uint32_t stride_bytes = kMeshVertexStride_bytes;
};

// How the pipeline rasterises triangles; constant for the run.
struct RasterOptions {
  bool front_counter_clockwise = true;  // front faces wind counter-clockwise
  bool cull_back = true;                // cull back faces, else cull nothing
};

struct Renderer {
  // ---- Core: device, queue, swap chain, views, command objects, fence, depth buffer ----
  DescriptorHandle dsv_handle{};  // view of depth_buffer, first slot of dsv_heap
  ID3D12CommandQueue* queue = nullptr;
  IDXGISwapChain4* swap_chain = nullptr;
  IDXGIFactory4* factory = nullptr;
  ID3D12DescriptorHeap* rtv_heap = nullptr;  // 2 render-target views
  std::array<ID3D12Resource*, kBackBufferCount> back_buffers{};
  std::array<DescriptorHandle, kBackBufferCount> rtv_handles{};
  std::array<ID3D12CommandAllocator*, kBackBufferCount> allocators{};  // one per back buffer
  ID3D12GraphicsCommandList* command_list = nullptr;
  ID3D12DescriptorHeap* dsv_heap = nullptr;  // made once, kept over resizes
  ID3D12Resource* depth_buffer = nullptr;    // window-sized
  ID3D12Device* device = nullptr;
  ID3D12Fence* fence = nullptr;
  void* fence_event = nullptr;    // auto-reset event for fence waits
  std::uint64_t fence_value = 0;  // last value the queue took a signal for; only grows
  void* hwnd = nullptr;
  std::uint32_t rtv_descriptor_size = 0;
  std::uint32_t back_buffer_index = 0;  // 0 or 1
  std::uint32_t width = 0;              // the size the swap-chain buffers were made for
  std::uint32_t height = 0;
  std::uint32_t vendor_id = 0;  // PCI ids, 0 unless known
  std::uint32_t device_id = 0;
  std::uint32_t vram_mb = 0;  // dedicated video memory, 0 unless known
  bool initialized = false;   // the core exists; resize and release act only while set
  std::array<char, kAdapterDescriptionBytes> adapter_description{};  // ASCII
  std::uint8_t adapter_description_len = 0;                          // 0 = none

  // ---- Pipeline level ----
  ID3D12RootSignature* root_signature = nullptr;
  ID3D12PipelineState* pipeline_state = nullptr;
  ID3D12Resource* vertex_buffer = nullptr;  // upload heap, every scene vertex
  VertexBufferView vertex_buffer_view{};
  ID3D12Resource* constant_buffer = nullptr;  // kConstantSlots slots of kConstantSlotBytes
  std::uint64_t constant_buffer_gpu_va = 0;
  ID3D12DescriptorHeap* srv_heap = nullptr;  // shader-visible, kShaderResourceSlots
  DescriptorHandle srv_cpu_start{};
  DescriptorHandle srv_gpu_start{};
  std::uint32_t srv_descriptor_size = 0;
  ID3D12Resource* white_texture = nullptr;  // 1 x 1 opaque white, slot kWhiteTextureSlot
  ID3D12DescriptorHeap* offscreen_rtv_heap = nullptr;
  DescriptorHandle offscreen_rtv_handle{};
  ID3D12Resource* offscreen_color = nullptr;  // window-sized; never drawn to or sampled
  ID3D12DescriptorHeap* offscreen_dsv_heap = nullptr;
  DescriptorHandle offscreen_dsv_handle{};
  ID3D12Resource* offscreen_depth = nullptr;  // window-sized; never used
  bool front_counter_clockwise = true;
  bool cull_back = true;
};
