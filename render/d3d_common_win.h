// Helpers shared by the Direct3D 12 files of the renderer: handle conversions, release operations,
// resource descriptions and the steps one file builds and another reuses.
#pragma once

#include <d3d12.h>
#include <dxgi1_6.h>

#include <cstdint>

#include "render/renderer.h"
#include "runtime/errors.h"

inline constexpr D3D_FEATURE_LEVEL kMinimumFeatureLevel = D3D_FEATURE_LEVEL_11_0;
inline constexpr DXGI_FORMAT kColorFormat = DXGI_FORMAT_R8G8B8A8_UNORM;
inline constexpr DXGI_FORMAT kDepthFormat = DXGI_FORMAT_D32_FLOAT;
inline constexpr float kClearDepth = 1.0f;
inline constexpr std::uint32_t kNodeMaskOne = 1;

inline D3D12_CPU_DESCRIPTOR_HANDLE toCpuHandle(DescriptorHandle handle) {
  return D3D12_CPU_DESCRIPTOR_HANDLE{static_cast<SIZE_T>(handle.ptr)};
}
inline D3D12_GPU_DESCRIPTOR_HANDLE toGpuHandle(DescriptorHandle handle) {
  return D3D12_GPU_DESCRIPTOR_HANDLE{handle.ptr};
}
inline DescriptorHandle fromCpuHandle(D3D12_CPU_DESCRIPTOR_HANDLE handle) { return {handle.ptr}; }
inline DescriptorHandle fromGpuHandle(D3D12_GPU_DESCRIPTOR_HANDLE handle) { return {handle.ptr}; }

// Releases the object when it is set and clears the field.
template <class Interface>
void releaseInterface(Interface*& object) {
  if (object == nullptr) return;
  object->Release();
  object = nullptr;
}
inline void releaseCom(ID3D12Resource*& resource) { releaseInterface(resource); }

Status createDescriptorHeap(ID3D12Device* device, D3D12_DESCRIPTOR_HEAP_TYPE type, std::uint32_t count,
                            D3D12_DESCRIPTOR_HEAP_FLAGS flags, ID3D12DescriptorHeap*& heap);
D3D12_HEAP_PROPERTIES heapProperties(D3D12_HEAP_TYPE type);
D3D12_RESOURCE_DESC bufferDescription(std::uint64_t width_bytes);
D3D12_RESOURCE_DESC texture2dDescription(std::uint32_t width, std::uint32_t height, DXGI_FORMAT format,
                                         D3D12_RESOURCE_FLAGS flags);

// Core steps that the resize repeats.
Status createRenderTargetViews(Renderer& renderer);
Status createDepthBuffer(Renderer& renderer);
Status createDepthTexture(Renderer& renderer, ID3D12Resource*& target, DescriptorHandle view);

Status initRendererCore(Renderer& renderer, void* hwnd, std::uint32_t client_width, std::uint32_t client_height);
void releaseRendererCore(Renderer& renderer);
Status waitForFenceValue(Renderer& renderer, std::uint64_t value);

// Pipeline steps that the rebuild and the resize repeat.
Status createVertexBuffer(Renderer& renderer, const void* vertices, std::uint32_t vertex_count);
Status createOffscreenDepthTarget(Renderer& renderer);
Status createOffscreenColorTarget(Renderer& renderer);
void releaseOffscreenTargets(Renderer& renderer);
