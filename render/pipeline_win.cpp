// The rest of the renderer after its core: root signature, the one mesh pipeline, the vertex and
// constant buffers, the shader-visible descriptor heap with the white texture, and the two
// window-sized offscreen targets.
#include <windows.h>

#include <cstring>

#include "render/d3d_common_win.h"
#include "render/renderer_win.h"

namespace {

constexpr std::uint32_t kStagingBufferBytes = 256;  // one texture row at the required pitch
constexpr std::uint8_t kWhiteTexel[4] = {255, 255, 255, 255};
constexpr float kOffscreenClearColor[4] = {0.0f, 0.0f, 0.0f, 1.0f};
constexpr std::uint32_t kPositionOffset_bytes = 0;
constexpr std::uint32_t kTexcoordOffset_bytes = 12;

Status createRootSignature(Renderer& renderer) {
  D3D12_ROOT_PARAMETER parameters[2]{};
  parameters[0].ParameterType = D3D12_ROOT_PARAMETER_TYPE_CBV;
  parameters[0].Descriptor = {0, 0};  // b0, space 0
  parameters[0].ShaderVisibility = D3D12_SHADER_VISIBILITY_ALL;
  D3D12_DESCRIPTOR_RANGE texture_range{};
  texture_range.RangeType = D3D12_DESCRIPTOR_RANGE_TYPE_SRV;
  texture_range.NumDescriptors = 1;
  texture_range.BaseShaderRegister = 0;  // t0
  texture_range.RegisterSpace = 0;
  texture_range.OffsetInDescriptorsFromTableStart = 0;
  parameters[1].ParameterType = D3D12_ROOT_PARAMETER_TYPE_DESCRIPTOR_TABLE;
  parameters[1].DescriptorTable = {1, &texture_range};
  parameters[1].ShaderVisibility = D3D12_SHADER_VISIBILITY_PIXEL;

  D3D12_STATIC_SAMPLER_DESC sampler{};
  sampler.Filter = D3D12_FILTER_MIN_MAG_MIP_LINEAR;
  sampler.AddressU = sampler.AddressV = sampler.AddressW = D3D12_TEXTURE_ADDRESS_MODE_CLAMP;
  sampler.MipLODBias = 0.0f;
  sampler.MaxAnisotropy = 1;
  sampler.ComparisonFunc = D3D12_COMPARISON_FUNC_ALWAYS;
  sampler.BorderColor = D3D12_STATIC_BORDER_COLOR_TRANSPARENT_BLACK;
  sampler.MinLOD = 0.0f;
  sampler.MaxLOD = D3D12_FLOAT32_MAX;
  sampler.ShaderRegister = 0;  // s0
  sampler.RegisterSpace = 0;
  sampler.ShaderVisibility = D3D12_SHADER_VISIBILITY_PIXEL;

  D3D12_ROOT_SIGNATURE_DESC desc{};
  desc.NumParameters = 2;
  desc.pParameters = parameters;
  desc.NumStaticSamplers = 1;
  desc.pStaticSamplers = &sampler;
  desc.Flags = D3D12_ROOT_SIGNATURE_FLAG_ALLOW_INPUT_ASSEMBLER_INPUT_LAYOUT;

  ID3DBlob* blob = nullptr;
  ID3DBlob* error_blob = nullptr;
  const Status serialised =
      checkHresult(D3D12SerializeRootSignature(&desc, D3D_ROOT_SIGNATURE_VERSION_1, &blob, &error_blob));
  if (!serialised.ok()) {
    releaseInterface(blob);
    releaseInterface(error_blob);
    return serialised;
  }
  const Status created = checkHresult(renderer.device->CreateRootSignature(
      0, blob->GetBufferPointer(), blob->GetBufferSize(), IID_PPV_ARGS(&renderer.root_signature)));
  releaseInterface(blob);
  releaseInterface(error_blob);
  return created;
}

D3D12_BLEND_DESC opaqueBlend() {
  D3D12_BLEND_DESC blend{};
  blend.AlphaToCoverageEnable = FALSE;
  blend.IndependentBlendEnable = FALSE;
  D3D12_RENDER_TARGET_BLEND_DESC& target = blend.RenderTarget[0];
  target.BlendEnable = FALSE;
  target.LogicOpEnable = FALSE;
  target.SrcBlend = D3D12_BLEND_ONE;
  target.DestBlend = D3D12_BLEND_ZERO;
  target.BlendOp = D3D12_BLEND_OP_ADD;
  target.SrcBlendAlpha = D3D12_BLEND_ONE;
  target.DestBlendAlpha = D3D12_BLEND_ZERO;
  target.BlendOpAlpha = D3D12_BLEND_OP_ADD;
  target.LogicOp = D3D12_LOGIC_OP_NOOP;
  target.RenderTargetWriteMask = D3D12_COLOR_WRITE_ENABLE_ALL;
  return blend;
}

D3D12_RASTERIZER_DESC rasterizer(const Renderer& renderer) {
  D3D12_RASTERIZER_DESC raster{};
  raster.FillMode = D3D12_FILL_MODE_SOLID;
  raster.CullMode = renderer.cull_back ? D3D12_CULL_MODE_BACK : D3D12_CULL_MODE_NONE;
  raster.FrontCounterClockwise = renderer.front_counter_clockwise ? TRUE : FALSE;
  raster.DepthBias = 0;
  raster.DepthBiasClamp = 0.0f;
  raster.SlopeScaledDepthBias = 0.0f;
  raster.DepthClipEnable = TRUE;
  raster.MultisampleEnable = FALSE;
  raster.AntialiasedLineEnable = FALSE;
  raster.ForcedSampleCount = 0;
  raster.ConservativeRaster = D3D12_CONSERVATIVE_RASTERIZATION_MODE_OFF;
  return raster;
}

D3D12_DEPTH_STENCIL_DESC depthTestLess() {
  D3D12_DEPTH_STENCIL_DESC depth{};
  depth.DepthEnable = TRUE;
  depth.DepthWriteMask = D3D12_DEPTH_WRITE_MASK_ALL;
  depth.DepthFunc = D3D12_COMPARISON_FUNC_LESS;
  depth.StencilEnable = FALSE;
  depth.StencilReadMask = D3D12_DEFAULT_STENCIL_READ_MASK;
  depth.StencilWriteMask = D3D12_DEFAULT_STENCIL_WRITE_MASK;
  const D3D12_DEPTH_STENCILOP_DESC keep{D3D12_STENCIL_OP_KEEP, D3D12_STENCIL_OP_KEEP, D3D12_STENCIL_OP_KEEP,
                                        D3D12_COMPARISON_FUNC_ALWAYS};
  depth.FrontFace = keep;
  depth.BackFace = keep;
  return depth;
}

Status createPipelineState(Renderer& renderer, std::span<const std::uint8_t> vertex_shader,
                           std::span<const std::uint8_t> pixel_shader) {
  if (vertex_shader.empty() || pixel_shader.empty()) return ClientError::InvalidShader;
  const D3D12_INPUT_ELEMENT_DESC inputs[2] = {
      {"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, kPositionOffset_bytes,
       D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA, 0},
      {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 0, kTexcoordOffset_bytes,
       D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA, 0},
  };
  D3D12_GRAPHICS_PIPELINE_STATE_DESC desc{};
  desc.pRootSignature = renderer.root_signature;
  desc.VS = {vertex_shader.data(), vertex_shader.size()};
  desc.PS = {pixel_shader.data(), pixel_shader.size()};
  desc.BlendState = opaqueBlend();
  desc.SampleMask = UINT32_MAX;
  desc.RasterizerState = rasterizer(renderer);
  desc.DepthStencilState = depthTestLess();
  desc.InputLayout = {inputs, 2};
  desc.IBStripCutValue = D3D12_INDEX_BUFFER_STRIP_CUT_VALUE_DISABLED;
  desc.PrimitiveTopologyType = D3D12_PRIMITIVE_TOPOLOGY_TYPE_TRIANGLE;
  desc.NumRenderTargets = 1;
  desc.RTVFormats[0] = kColorFormat;
  desc.DSVFormat = kDepthFormat;
  desc.SampleDesc = {1, 0};
  desc.NodeMask = 0;
  desc.Flags = D3D12_PIPELINE_STATE_FLAG_NONE;
  return checkHresult(renderer.device->CreateGraphicsPipelineState(&desc, IID_PPV_ARGS(&renderer.pipeline_state)));
}

Status createUploadBuffer(Renderer& renderer, std::uint64_t size_bytes, ID3D12Resource*& buffer) {
  const D3D12_HEAP_PROPERTIES heap = heapProperties(D3D12_HEAP_TYPE_UPLOAD);
  const D3D12_RESOURCE_DESC desc = bufferDescription(size_bytes);
  return checkHresult(renderer.device->CreateCommittedResource(
      &heap, D3D12_HEAP_FLAG_NONE, &desc, D3D12_RESOURCE_STATE_GENERIC_READ, nullptr, IID_PPV_ARGS(&buffer)));
}

Status fillBuffer(ID3D12Resource* buffer, const void* bytes, std::size_t size_bytes) {
  void* mapped = nullptr;
  TRY_STATUS(checkHresult(buffer->Map(0, nullptr, &mapped)));
  std::memcpy(mapped, bytes, size_bytes);
  buffer->Unmap(0, nullptr);
  return Status::success();
}

Status createSrvHeap(Renderer& renderer) {
  TRY_STATUS(createDescriptorHeap(renderer.device, D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, kShaderResourceSlots,
                                  D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE, renderer.srv_heap));
  renderer.srv_descriptor_size =
      renderer.device->GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
  renderer.srv_cpu_start = fromCpuHandle(renderer.srv_heap->GetCPUDescriptorHandleForHeapStart());
  renderer.srv_gpu_start = fromGpuHandle(renderer.srv_heap->GetGPUDescriptorHandleForHeapStart());
  return Status::success();
}

void createTextureView(Renderer& renderer, ID3D12Resource* texture, std::uint32_t slot) {
  D3D12_SHADER_RESOURCE_VIEW_DESC view{};
  view.Format = kColorFormat;
  view.ViewDimension = D3D12_SRV_DIMENSION_TEXTURE2D;
  view.Shader4ComponentMapping = D3D12_DEFAULT_SHADER_4_COMPONENT_MAPPING;
  view.Texture2D.MostDetailedMip = 0;
  view.Texture2D.MipLevels = 1;
  view.Texture2D.PlaneSlice = 0;
  view.Texture2D.ResourceMinLODClamp = 0.0f;
  DescriptorHandle handle = renderer.srv_cpu_start;
  handle.ptr += static_cast<std::uint64_t>(slot) * renderer.srv_descriptor_size;
  renderer.device->CreateShaderResourceView(texture, &view, toCpuHandle(handle));
}

// Copies the staging texel into the white texture and leaves it readable by the pixel shader.
Status uploadWhiteTexel(Renderer& renderer, ID3D12Resource* staging) {
  TRY_STATUS(checkHresult(renderer.allocators[0]->Reset()));
  TRY_STATUS(checkHresult(renderer.command_list->Reset(renderer.allocators[0], nullptr)));
  D3D12_TEXTURE_COPY_LOCATION destination{};
  destination.pResource = renderer.white_texture;
  destination.Type = D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
  destination.SubresourceIndex = 0;
  D3D12_TEXTURE_COPY_LOCATION source{};
  source.pResource = staging;
  source.Type = D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT;
  source.PlacedFootprint.Offset = 0;
  source.PlacedFootprint.Footprint = {kColorFormat, 1, 1, 1, kStagingBufferBytes};
  renderer.command_list->CopyTextureRegion(&destination, 0, 0, 0, &source, nullptr);
  D3D12_RESOURCE_BARRIER barrier{};
  barrier.Type = D3D12_RESOURCE_BARRIER_TYPE_TRANSITION;
  barrier.Flags = D3D12_RESOURCE_BARRIER_FLAG_NONE;
  barrier.Transition = {renderer.white_texture, D3D12_RESOURCE_BARRIER_ALL_SUBRESOURCES,
                        D3D12_RESOURCE_STATE_COPY_DEST, D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE};
  renderer.command_list->ResourceBarrier(1, &barrier);
  TRY_STATUS(checkHresult(renderer.command_list->Close()));
  ID3D12CommandList* lists[] = {renderer.command_list};
  renderer.queue->ExecuteCommandLists(1, lists);
  return signalAndWait(renderer);
}

Status createWhiteTexture(Renderer& renderer) {
  const D3D12_HEAP_PROPERTIES heap = heapProperties(D3D12_HEAP_TYPE_DEFAULT);
  const D3D12_RESOURCE_DESC desc = texture2dDescription(1, 1, kColorFormat, D3D12_RESOURCE_FLAG_NONE);
  TRY_STATUS(checkHresult(renderer.device->CreateCommittedResource(
      &heap, D3D12_HEAP_FLAG_NONE, &desc, D3D12_RESOURCE_STATE_COPY_DEST, nullptr,
      IID_PPV_ARGS(&renderer.white_texture))));
  ID3D12Resource* staging = nullptr;
  TRY_STATUS(createUploadBuffer(renderer, kStagingBufferBytes, staging));
  Status uploaded = fillBuffer(staging, kWhiteTexel, sizeof(kWhiteTexel));
  if (uploaded.ok()) uploaded = uploadWhiteTexel(renderer, staging);
  releaseInterface(staging);
  TRY_STATUS(uploaded);
  createTextureView(renderer, renderer.white_texture, kWhiteTextureSlot);
  return Status::success();
}

Status createConstantBuffer(Renderer& renderer) {
  TRY_STATUS(createUploadBuffer(renderer, kConstantBufferBytes, renderer.constant_buffer));
  renderer.constant_buffer_gpu_va = renderer.constant_buffer->GetGPUVirtualAddress();
  return Status::success();
}

}  // namespace

Status createVertexBuffer(Renderer& renderer, const void* vertices, std::uint32_t vertex_count) {
  if (vertex_count == 0) return ClientError::InvalidMesh;
  const std::uint64_t size_bytes = std::uint64_t{vertex_count} * kMeshVertexStride_bytes;
  if (size_bytes > UINT32_MAX) return ClientError::InvalidMesh;  // the view's size is 32-bit
  TRY_STATUS(createUploadBuffer(renderer, size_bytes, renderer.vertex_buffer));
  TRY_STATUS(fillBuffer(renderer.vertex_buffer, vertices, size_bytes));
  renderer.vertex_buffer_view = {renderer.vertex_buffer->GetGPUVirtualAddress(),
                                 static_cast<std::uint32_t>(size_bytes), kMeshVertexStride_bytes};
  return Status::success();
}

Status createOffscreenDepthTarget(Renderer& renderer) {
  if (renderer.width == 0 || renderer.height == 0) return Status::success();
  if (renderer.offscreen_dsv_heap == nullptr) {
    TRY_STATUS(createDescriptorHeap(renderer.device, D3D12_DESCRIPTOR_HEAP_TYPE_DSV, 1,
                                    D3D12_DESCRIPTOR_HEAP_FLAG_NONE, renderer.offscreen_dsv_heap));
    renderer.offscreen_dsv_handle =
        fromCpuHandle(renderer.offscreen_dsv_heap->GetCPUDescriptorHandleForHeapStart());
  }
  return createDepthTexture(renderer, renderer.offscreen_depth, renderer.offscreen_dsv_handle);
}

Status createOffscreenColorTarget(Renderer& renderer) {
  if (renderer.width == 0 || renderer.height == 0) return Status::success();
  if (renderer.offscreen_rtv_heap == nullptr) {
    TRY_STATUS(createDescriptorHeap(renderer.device, D3D12_DESCRIPTOR_HEAP_TYPE_RTV, 1,
                                    D3D12_DESCRIPTOR_HEAP_FLAG_NONE, renderer.offscreen_rtv_heap));
    renderer.offscreen_rtv_handle =
        fromCpuHandle(renderer.offscreen_rtv_heap->GetCPUDescriptorHandleForHeapStart());
  }
  const D3D12_HEAP_PROPERTIES heap = heapProperties(D3D12_HEAP_TYPE_DEFAULT);
  const D3D12_RESOURCE_DESC desc = texture2dDescription(renderer.width, renderer.height, kColorFormat,
                                                        D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET);
  D3D12_CLEAR_VALUE clear{};
  clear.Format = kColorFormat;
  for (int i = 0; i < 4; ++i) clear.Color[i] = kOffscreenClearColor[i];
  TRY_STATUS(checkHresult(renderer.device->CreateCommittedResource(
      &heap, D3D12_HEAP_FLAG_NONE, &desc, D3D12_RESOURCE_STATE_RENDER_TARGET, &clear,
      IID_PPV_ARGS(&renderer.offscreen_color))));
  renderer.device->CreateRenderTargetView(renderer.offscreen_color, nullptr, toCpuHandle(renderer.offscreen_rtv_handle));
  createTextureView(renderer, renderer.offscreen_color, kOffscreenColorSlot);
  return Status::success();
}

Status initRenderer(Renderer& out, void* hwnd, std::uint32_t client_width, std::uint32_t client_height,
                    const MeshVertex* vertices, std::uint32_t vertex_count, std::span<const std::uint8_t> vertex_shader,
                    std::span<const std::uint8_t> pixel_shader, RasterOptions options) {
  TRY_STATUS(initRendererCore(out, hwnd, client_width, client_height));
  out.front_counter_clockwise = options.front_counter_clockwise;
  out.cull_back = options.cull_back;
  TRY_STATUS(createRootSignature(out));
  TRY_STATUS(createPipelineState(out, vertex_shader, pixel_shader));
  TRY_STATUS(createVertexBuffer(out, vertices, vertex_count));
  TRY_STATUS(createSrvHeap(out));
  TRY_STATUS(createWhiteTexture(out));
  TRY_STATUS(createOffscreenDepthTarget(out));
  TRY_STATUS(createOffscreenColorTarget(out));
  TRY_STATUS(createConstantBuffer(out));
  return waitForGpu(out);
}
