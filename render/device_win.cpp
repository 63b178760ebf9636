// The renderer's core: factory and device, direct queue, flip-model swap chain, render-target views,
// command objects, the frame fence and the depth buffer; and the fence waits everything else uses.
#include <windows.h>

#include "render/d3d_common_win.h"
#include "render/gpu_diagnostics.h"
#include "render/renderer_win.h"

namespace {

constexpr std::uint32_t kMibShift = 20;
constexpr std::uint32_t kShaderModel51 = 0x51;

void readAdapterDescription(Renderer& renderer, IDXGIAdapter1* adapter) {
  DXGI_ADAPTER_DESC1 desc{};
  if (adapter->GetDesc1(&desc) < 0) return;
  renderer.vendor_id = desc.VendorId;
  renderer.device_id = desc.DeviceId;
  if (desc.DedicatedVideoMemory != 0) {
    renderer.vram_mb = static_cast<std::uint32_t>(desc.DedicatedVideoMemory >> kMibShift);
  }
  static_assert(sizeof(desc.Description[0]) == sizeof(std::uint16_t));
  renderer.adapter_description_len = asciiAdapterDescription(
      reinterpret_cast<const std::uint16_t*>(desc.Description), kAdapterDescriptionUnits,
      renderer.adapter_description);
}

// The default adapter first; failing that, every enumerated adapter in order. Only S_OK counts.
Status createDevice(Renderer& renderer) {
  TRY_STATUS(checkHresult(CreateDXGIFactory2(0, IID_PPV_ARGS(&renderer.factory))));
  if (D3D12CreateDevice(nullptr, kMinimumFeatureLevel, IID_PPV_ARGS(&renderer.device)) == S_OK) {
    return Status::success();
  }
  releaseInterface(renderer.device);  // a positive status may still have handed back a device
  for (UINT i = 0;; ++i) {
    IDXGIAdapter1* adapter = nullptr;
    if (renderer.factory->EnumAdapters1(i, &adapter) < 0) return ClientError::AdapterNotFound;
    ID3D12Device* device = nullptr;
    if (D3D12CreateDevice(adapter, kMinimumFeatureLevel, IID_PPV_ARGS(&device)) == S_OK) {
      readAdapterDescription(renderer, adapter);
      renderer.device = device;
      adapter->Release();
      return Status::success();
    }
    if (device != nullptr) device->Release();
    adapter->Release();
  }
}

Status createCommandQueue(Renderer& renderer) {
  D3D12_COMMAND_QUEUE_DESC desc{};
  desc.Type = D3D12_COMMAND_LIST_TYPE_DIRECT;
  desc.Priority = 0;
  desc.Flags = D3D12_COMMAND_QUEUE_FLAG_NONE;
  desc.NodeMask = 0;
  return checkHresult(renderer.device->CreateCommandQueue(&desc, IID_PPV_ARGS(&renderer.queue)));
}

Status createSwapChain(Renderer& renderer) {
  DXGI_SWAP_CHAIN_DESC1 desc{};
  desc.Width = renderer.width;
  desc.Height = renderer.height;
  desc.Format = kColorFormat;
  desc.Stereo = FALSE;
  desc.SampleDesc = {1, 0};
  desc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
  desc.BufferCount = kBackBufferCount;
  desc.Scaling = DXGI_SCALING_NONE;
  desc.SwapEffect = DXGI_SWAP_EFFECT_FLIP_DISCARD;
  desc.AlphaMode = DXGI_ALPHA_MODE_UNSPECIFIED;
  desc.Flags = 0;
  IDXGISwapChain1* first = nullptr;
  TRY_STATUS(checkHresult(renderer.factory->CreateSwapChainForHwnd(
      renderer.queue, static_cast<HWND>(renderer.hwnd), &desc, nullptr, nullptr, &first)));
  const HRESULT query = first->QueryInterface(IID_PPV_ARGS(&renderer.swap_chain));
  first->Release();
  TRY_STATUS(checkHresult(query));
  renderer.back_buffer_index = renderer.swap_chain->GetCurrentBackBufferIndex();
  return Status::success();
}

Status createRtvHeap(Renderer& renderer) {
  TRY_STATUS(createDescriptorHeap(renderer.device, D3D12_DESCRIPTOR_HEAP_TYPE_RTV, kBackBufferCount,
                                  D3D12_DESCRIPTOR_HEAP_FLAG_NONE, renderer.rtv_heap));
  renderer.rtv_descriptor_size =
      renderer.device->GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_RTV);
  return createRenderTargetViews(renderer);
}

Status createCommandObjects(Renderer& renderer) {
  for (ID3D12CommandAllocator*& allocator : renderer.allocators) {
    TRY_STATUS(checkHresult(renderer.device->CreateCommandAllocator(D3D12_COMMAND_LIST_TYPE_DIRECT,
                                                                    IID_PPV_ARGS(&allocator))));
  }
  TRY_STATUS(checkHresult(renderer.device->CreateCommandList(
      0, D3D12_COMMAND_LIST_TYPE_DIRECT, renderer.allocators[0], nullptr, IID_PPV_ARGS(&renderer.command_list))));
  return checkHresult(renderer.command_list->Close());
}

Status createFence(Renderer& renderer) {
  TRY_STATUS(checkHresult(renderer.device->CreateFence(0, D3D12_FENCE_FLAG_NONE, IID_PPV_ARGS(&renderer.fence))));
  renderer.fence_value = 0;
  renderer.fence_event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  return Status::success();
}

Status waitForValue(Renderer& renderer, std::uint64_t value) {
  if (renderer.fence->GetCompletedValue() >= value) return Status::success();
  TRY_STATUS(checkHresult(renderer.fence->SetEventOnCompletion(value, static_cast<HANDLE>(renderer.fence_event))));
  WaitForSingleObject(static_cast<HANDLE>(renderer.fence_event), INFINITE);
  return Status::success();
}

}  // namespace

Status createDescriptorHeap(ID3D12Device* device, D3D12_DESCRIPTOR_HEAP_TYPE type, std::uint32_t count,
                            D3D12_DESCRIPTOR_HEAP_FLAGS flags, ID3D12DescriptorHeap*& heap) {
  D3D12_DESCRIPTOR_HEAP_DESC desc{};
  desc.Type = type;
  desc.NumDescriptors = count;
  desc.Flags = flags;
  desc.NodeMask = 0;
  return checkHresult(device->CreateDescriptorHeap(&desc, IID_PPV_ARGS(&heap)));
}

D3D12_HEAP_PROPERTIES heapProperties(D3D12_HEAP_TYPE type) {
  D3D12_HEAP_PROPERTIES properties{};
  properties.Type = type;
  properties.CPUPageProperty = D3D12_CPU_PAGE_PROPERTY_UNKNOWN;
  properties.MemoryPoolPreference = D3D12_MEMORY_POOL_UNKNOWN;
  properties.CreationNodeMask = kNodeMaskOne;
  properties.VisibleNodeMask = kNodeMaskOne;
  return properties;
}

D3D12_RESOURCE_DESC bufferDescription(std::uint64_t width_bytes) {
  D3D12_RESOURCE_DESC desc{};
  desc.Dimension = D3D12_RESOURCE_DIMENSION_BUFFER;
  desc.Alignment = 0;
  desc.Width = width_bytes;
  desc.Height = 1;
  desc.DepthOrArraySize = 1;
  desc.MipLevels = 1;
  desc.Format = DXGI_FORMAT_UNKNOWN;
  desc.SampleDesc = {1, 0};
  desc.Layout = D3D12_TEXTURE_LAYOUT_ROW_MAJOR;
  desc.Flags = D3D12_RESOURCE_FLAG_NONE;
  return desc;
}

D3D12_RESOURCE_DESC texture2dDescription(std::uint32_t width, std::uint32_t height, DXGI_FORMAT format,
                                         D3D12_RESOURCE_FLAGS flags) {
  D3D12_RESOURCE_DESC desc{};
  desc.Dimension = D3D12_RESOURCE_DIMENSION_TEXTURE2D;
  desc.Alignment = 0;
  desc.Width = width;
  desc.Height = height;
  desc.DepthOrArraySize = 1;
  desc.MipLevels = 1;
  desc.Format = format;
  desc.SampleDesc = {1, 0};
  desc.Layout = D3D12_TEXTURE_LAYOUT_UNKNOWN;
  desc.Flags = flags;
  return desc;
}

Status createRenderTargetViews(Renderer& renderer) {
  D3D12_CPU_DESCRIPTOR_HANDLE handle = renderer.rtv_heap->GetCPUDescriptorHandleForHeapStart();
  for (std::uint32_t i = 0; i < kBackBufferCount; ++i) {
    TRY_STATUS(checkHresult(renderer.swap_chain->GetBuffer(i, IID_PPV_ARGS(&renderer.back_buffers[i]))));
    renderer.rtv_handles[i] = fromCpuHandle(handle);
    renderer.device->CreateRenderTargetView(renderer.back_buffers[i], nullptr, handle);
    handle.ptr += renderer.rtv_descriptor_size;
  }
  return Status::success();
}

Status createDepthTexture(Renderer& renderer, ID3D12Resource*& target, DescriptorHandle view) {
  const D3D12_HEAP_PROPERTIES heap = heapProperties(D3D12_HEAP_TYPE_DEFAULT);
  const D3D12_RESOURCE_DESC desc = texture2dDescription(renderer.width, renderer.height, kDepthFormat,
                                                        D3D12_RESOURCE_FLAG_ALLOW_DEPTH_STENCIL);
  D3D12_CLEAR_VALUE clear{};
  clear.Format = kDepthFormat;
  clear.DepthStencil = {kClearDepth, 0};
  TRY_STATUS(checkHresult(renderer.device->CreateCommittedResource(
      &heap, D3D12_HEAP_FLAG_NONE, &desc, D3D12_RESOURCE_STATE_DEPTH_WRITE, &clear, IID_PPV_ARGS(&target))));
  D3D12_DEPTH_STENCIL_VIEW_DESC view_desc{};
  view_desc.Format = kDepthFormat;
  view_desc.ViewDimension = D3D12_DSV_DIMENSION_TEXTURE2D;
  view_desc.Flags = D3D12_DSV_FLAG_NONE;
  view_desc.Texture2D.MipSlice = 0;
  renderer.device->CreateDepthStencilView(target, &view_desc, toCpuHandle(view));
  return Status::success();
}

Status createDepthBuffer(Renderer& renderer) {
  if (renderer.width == 0 || renderer.height == 0) return Status::success();
  if (renderer.dsv_heap == nullptr) {
    TRY_STATUS(createDescriptorHeap(renderer.device, D3D12_DESCRIPTOR_HEAP_TYPE_DSV, 1,
                                    D3D12_DESCRIPTOR_HEAP_FLAG_NONE, renderer.dsv_heap));
  }
  renderer.dsv_handle = fromCpuHandle(renderer.dsv_heap->GetCPUDescriptorHandleForHeapStart());
  return createDepthTexture(renderer, renderer.depth_buffer, renderer.dsv_handle);
}

Status initRendererCore(Renderer& renderer, void* hwnd, std::uint32_t client_width, std::uint32_t client_height) {
  renderer = Renderer{};
  renderer.width = client_width;
  renderer.height = client_height;
  renderer.hwnd = hwnd;
  TRY_STATUS(createDevice(renderer));
  TRY_STATUS(createCommandQueue(renderer));
  TRY_STATUS(createSwapChain(renderer));
  TRY_STATUS(createRtvHeap(renderer));
  TRY_STATUS(createCommandObjects(renderer));
  TRY_STATUS(createFence(renderer));
  TRY_STATUS(createDepthBuffer(renderer));
  TRY_STATUS(waitForGpu(renderer));
  renderer.initialized = true;
  return Status::success();
}

Status waitForGpu(Renderer& renderer) { return waitForValue(renderer, renderer.fence_value); }

Status waitForFenceValue(Renderer& renderer, std::uint64_t value) {
  TRY_STATUS(waitForValue(renderer, value));
  renderer.fence_value = value;
  return Status::success();
}

// fence_value moves on only once the queue has taken the signal: a value that is never signalled
// would make every later wait, the one at release included, wait for ever.
Status signalAndWait(Renderer& renderer) {
  const std::uint64_t next = renderer.fence_value + 1;
  TRY_STATUS(checkHresult(renderer.queue->Signal(renderer.fence, next)));
  renderer.fence_value = next;
  return waitForFenceValue(renderer, next);
}

std::optional<std::uint32_t> queryShaderModel(const Renderer& renderer) {
  if (renderer.device == nullptr) return std::nullopt;
  D3D12_FEATURE_DATA_SHADER_MODEL data{};
  static_assert(sizeof(data) == 4);
  data.HighestShaderModel = static_cast<D3D_SHADER_MODEL>(kShaderModel51);
  if (renderer.device->CheckFeatureSupport(D3D12_FEATURE_SHADER_MODEL, &data, sizeof(data)) < 0) {
    return std::nullopt;
  }
  return static_cast<std::uint32_t>(data.HighestShaderModel);
}

void logShaderModel(const Renderer& renderer) { logShaderModelAnswer(queryShaderModel(renderer)); }
