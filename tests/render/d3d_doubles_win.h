// Test doubles of the renderer's queue and swap chain: each wraps the real object, passes every
// call through to it, records the calls the frame makes, and can make one call fail. A double
// takes over the renderer's reference to the real object and gives it up when its own count of
// references reaches zero, so a test sees whether the renderer released it exactly once.
#pragma once

#include <d3d12.h>
#include <dxgi1_6.h>

#include <cstdint>
#include <string>
#include <vector>

// The COM interfaces have no virtual destructor; the doubles live on the stack and are never
// deleted through them.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

// The IUnknown part the two doubles share.
template <class Interface>
class ComDouble : public Interface {
 public:
  // Takes over the caller's reference to real; the caller then holds one reference to the double.
  void wrap(Interface* real) {
    real_ = real;
    references_ = 1;
  }
  bool realReleased() const { return real_ == nullptr; }
  ULONG references() const { return references_; }
  std::uint32_t releasesPastZero() const { return releases_past_zero_; }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    return real_->QueryInterface(riid, object);
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    if (references_ == 0) {  // a release too many: counted for the test, the real object is gone
      releases_past_zero_ += 1;
      return 0;
    }
    if (--references_ == 0) {
      real_->Release();
      real_ = nullptr;
    }
    return references_;
  }

 protected:
  Interface* real_ = nullptr;
  ULONG references_ = 0;
  std::uint32_t releases_past_zero_ = 0;
};

// The direct queue: records ExecuteCommandLists and every Signal of the given fence, and fails
// those signals while fail_signals is set.
class QueueDouble : public ComDouble<ID3D12CommandQueue> {
 public:
  ID3D12Fence* watched_fence = nullptr;
  bool fail_signals = false;
  std::vector<std::string> calls;  // "execute", "signal <value>", "signal <value> failed"

  void STDMETHODCALLTYPE ExecuteCommandLists(UINT command_list_count,
                                             ID3D12CommandList* const* command_lists) override {
    calls.push_back("execute");
    real_->ExecuteCommandLists(command_list_count, command_lists);
  }
  HRESULT STDMETHODCALLTYPE Signal(ID3D12Fence* fence, UINT64 value) override {
    if (fence != watched_fence) return real_->Signal(fence, value);
    if (fail_signals) {
      calls.push_back("signal " + std::to_string(value) + " failed");
      return E_FAIL;
    }
    calls.push_back("signal " + std::to_string(value));
    return real_->Signal(fence, value);
  }
  HRESULT STDMETHODCALLTYPE GetPrivateData(REFGUID guid, UINT* data_size, void* data) override {
    return real_->GetPrivateData(guid, data_size, data);
  }
  HRESULT STDMETHODCALLTYPE SetPrivateData(REFGUID guid, UINT data_size, const void* data) override {
    return real_->SetPrivateData(guid, data_size, data);
  }
  HRESULT STDMETHODCALLTYPE SetPrivateDataInterface(REFGUID guid, const IUnknown* data) override {
    return real_->SetPrivateDataInterface(guid, data);
  }
  HRESULT STDMETHODCALLTYPE SetName(const WCHAR* name) override { return real_->SetName(name); }
  HRESULT STDMETHODCALLTYPE GetDevice(REFIID riid, void** device) override { return real_->GetDevice(riid, device); }
  void STDMETHODCALLTYPE UpdateTileMappings(ID3D12Resource* resource, UINT region_count,
                                            const D3D12_TILED_RESOURCE_COORDINATE* region_start_coordinates,
                                            const D3D12_TILE_REGION_SIZE* region_sizes, UINT range_count,
                                            const D3D12_TILE_RANGE_FLAGS* range_flags, UINT* heap_range_offsets,
                                            UINT* range_tile_counts, D3D12_TILE_MAPPING_FLAGS flags) override {
    real_->UpdateTileMappings(resource, region_count, region_start_coordinates, region_sizes, range_count, range_flags,
                              heap_range_offsets, range_tile_counts, flags);
  }
  void STDMETHODCALLTYPE CopyTileMappings(ID3D12Resource* dst_resource,
                                          const D3D12_TILED_RESOURCE_COORDINATE* dst_region_start_coordinate,
                                          ID3D12Resource* src_resource,
                                          const D3D12_TILED_RESOURCE_COORDINATE* src_region_start_coordinate,
                                          const D3D12_TILE_REGION_SIZE* region_size,
                                          D3D12_TILE_MAPPING_FLAGS flags) override {
    real_->CopyTileMappings(dst_resource, dst_region_start_coordinate, src_resource, src_region_start_coordinate,
                            region_size, flags);
  }
  void STDMETHODCALLTYPE SetMarker(UINT metadata, const void* data, UINT size) override {
    real_->SetMarker(metadata, data, size);
  }
  void STDMETHODCALLTYPE BeginEvent(UINT metadata, const void* data, UINT size) override {
    real_->BeginEvent(metadata, data, size);
  }
  void STDMETHODCALLTYPE EndEvent() override { real_->EndEvent(); }
  HRESULT STDMETHODCALLTYPE Wait(ID3D12Fence* fence, UINT64 value) override { return real_->Wait(fence, value); }
  HRESULT STDMETHODCALLTYPE GetTimestampFrequency(UINT64* frequency) override {
    return real_->GetTimestampFrequency(frequency);
  }
  HRESULT STDMETHODCALLTYPE GetClockCalibration(UINT64* gpu_timestamp, UINT64* cpu_timestamp) override {
    return real_->GetClockCalibration(gpu_timestamp, cpu_timestamp);
  }
#ifdef WIDL_EXPLICIT_AGGREGATE_RETURNS
  D3D12_COMMAND_QUEUE_DESC* STDMETHODCALLTYPE GetDesc(D3D12_COMMAND_QUEUE_DESC* desc) override {
    *desc = real_->GetDesc();
    return desc;
  }
#else
  D3D12_COMMAND_QUEUE_DESC STDMETHODCALLTYPE GetDesc() override { return real_->GetDesc(); }
#endif
};

// The swap chain: Present fails with a removed device while fail_present is set, and then shows
// nothing.
class SwapChainDouble : public ComDouble<IDXGISwapChain4> {
 public:
  bool fail_present = false;
  std::uint32_t presents = 0;

  HRESULT STDMETHODCALLTYPE Present(UINT sync_interval, UINT flags) override {
    presents += 1;
    if (fail_present) return DXGI_ERROR_DEVICE_REMOVED;
    return real_->Present(sync_interval, flags);
  }
  HRESULT STDMETHODCALLTYPE SetPrivateData(REFGUID guid, UINT data_size, const void* data) override {
    return real_->SetPrivateData(guid, data_size, data);
  }
  HRESULT STDMETHODCALLTYPE SetPrivateDataInterface(REFGUID guid, const IUnknown* object) override {
    return real_->SetPrivateDataInterface(guid, object);
  }
  HRESULT STDMETHODCALLTYPE GetPrivateData(REFGUID guid, UINT* data_size, void* data) override {
    return real_->GetPrivateData(guid, data_size, data);
  }
  HRESULT STDMETHODCALLTYPE GetParent(REFIID riid, void** parent) override { return real_->GetParent(riid, parent); }
  HRESULT STDMETHODCALLTYPE GetDevice(REFIID riid, void** device) override { return real_->GetDevice(riid, device); }
  HRESULT STDMETHODCALLTYPE GetBuffer(UINT buffer_idx, REFIID riid, void** surface) override {
    return real_->GetBuffer(buffer_idx, riid, surface);
  }
  HRESULT STDMETHODCALLTYPE SetFullscreenState(WINBOOL fullscreen, IDXGIOutput* target) override {
    return real_->SetFullscreenState(fullscreen, target);
  }
  HRESULT STDMETHODCALLTYPE GetFullscreenState(WINBOOL* fullscreen, IDXGIOutput** target) override {
    return real_->GetFullscreenState(fullscreen, target);
  }
  HRESULT STDMETHODCALLTYPE GetDesc(DXGI_SWAP_CHAIN_DESC* desc) override { return real_->GetDesc(desc); }
  HRESULT STDMETHODCALLTYPE ResizeBuffers(UINT buffer_count, UINT width, UINT height, DXGI_FORMAT format,
                                          UINT flags) override {
    return real_->ResizeBuffers(buffer_count, width, height, format, flags);
  }
  HRESULT STDMETHODCALLTYPE ResizeTarget(const DXGI_MODE_DESC* target_mode_desc) override {
    return real_->ResizeTarget(target_mode_desc);
  }
  HRESULT STDMETHODCALLTYPE GetContainingOutput(IDXGIOutput** output) override {
    return real_->GetContainingOutput(output);
  }
  HRESULT STDMETHODCALLTYPE GetFrameStatistics(DXGI_FRAME_STATISTICS* stats) override {
    return real_->GetFrameStatistics(stats);
  }
  HRESULT STDMETHODCALLTYPE GetLastPresentCount(UINT* last_present_count) override {
    return real_->GetLastPresentCount(last_present_count);
  }
  HRESULT STDMETHODCALLTYPE GetDesc1(DXGI_SWAP_CHAIN_DESC1* pDesc) override { return real_->GetDesc1(pDesc); }
  HRESULT STDMETHODCALLTYPE GetFullscreenDesc(DXGI_SWAP_CHAIN_FULLSCREEN_DESC* pDesc) override {
    return real_->GetFullscreenDesc(pDesc);
  }
  HRESULT STDMETHODCALLTYPE GetHwnd(HWND* pHwnd) override { return real_->GetHwnd(pHwnd); }
  HRESULT STDMETHODCALLTYPE GetCoreWindow(REFIID refiid, void** ppUnk) override {
    return real_->GetCoreWindow(refiid, ppUnk);
  }
  HRESULT STDMETHODCALLTYPE Present1(UINT SyncInterval, UINT PresentFlags,
                                     const DXGI_PRESENT_PARAMETERS* pPresentParameters) override {
    return real_->Present1(SyncInterval, PresentFlags, pPresentParameters);
  }
  WINBOOL STDMETHODCALLTYPE IsTemporaryMonoSupported() override { return real_->IsTemporaryMonoSupported(); }
  HRESULT STDMETHODCALLTYPE GetRestrictToOutput(IDXGIOutput** ppRestrictToOutput) override {
    return real_->GetRestrictToOutput(ppRestrictToOutput);
  }
  HRESULT STDMETHODCALLTYPE SetBackgroundColor(const DXGI_RGBA* pColor) override {
    return real_->SetBackgroundColor(pColor);
  }
  HRESULT STDMETHODCALLTYPE GetBackgroundColor(DXGI_RGBA* pColor) override { return real_->GetBackgroundColor(pColor); }
  HRESULT STDMETHODCALLTYPE SetRotation(DXGI_MODE_ROTATION Rotation) override { return real_->SetRotation(Rotation); }
  HRESULT STDMETHODCALLTYPE GetRotation(DXGI_MODE_ROTATION* pRotation) override {
    return real_->GetRotation(pRotation);
  }
  HRESULT STDMETHODCALLTYPE SetSourceSize(UINT width, UINT height) override {
    return real_->SetSourceSize(width, height);
  }
  HRESULT STDMETHODCALLTYPE GetSourceSize(UINT* width, UINT* height) override {
    return real_->GetSourceSize(width, height);
  }
  HRESULT STDMETHODCALLTYPE SetMaximumFrameLatency(UINT max_latency) override {
    return real_->SetMaximumFrameLatency(max_latency);
  }
  HRESULT STDMETHODCALLTYPE GetMaximumFrameLatency(UINT* max_latency) override {
    return real_->GetMaximumFrameLatency(max_latency);
  }
  HANDLE STDMETHODCALLTYPE GetFrameLatencyWaitableObject() override { return real_->GetFrameLatencyWaitableObject(); }
  HRESULT STDMETHODCALLTYPE SetMatrixTransform(const DXGI_MATRIX_3X2_F* matrix) override {
    return real_->SetMatrixTransform(matrix);
  }
  HRESULT STDMETHODCALLTYPE GetMatrixTransform(DXGI_MATRIX_3X2_F* matrix) override {
    return real_->GetMatrixTransform(matrix);
  }
  UINT STDMETHODCALLTYPE GetCurrentBackBufferIndex() override { return real_->GetCurrentBackBufferIndex(); }
  HRESULT STDMETHODCALLTYPE CheckColorSpaceSupport(DXGI_COLOR_SPACE_TYPE colour_space,
                                                   UINT* colour_space_support) override {
    return real_->CheckColorSpaceSupport(colour_space, colour_space_support);
  }
  HRESULT STDMETHODCALLTYPE SetColorSpace1(DXGI_COLOR_SPACE_TYPE colour_space) override {
    return real_->SetColorSpace1(colour_space);
  }
  HRESULT STDMETHODCALLTYPE ResizeBuffers1(UINT buffer_count, UINT width, UINT height, DXGI_FORMAT format, UINT flags,
                                           const UINT* node_mask, IUnknown* const* present_queue) override {
    return real_->ResizeBuffers1(buffer_count, width, height, format, flags, node_mask, present_queue);
  }
  HRESULT STDMETHODCALLTYPE SetHDRMetaData(DXGI_HDR_METADATA_TYPE type, UINT size, void* metadata) override {
    return real_->SetHDRMetaData(type, size, metadata);
  }
};

#pragma GCC diagnostic pop
