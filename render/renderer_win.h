// The renderer's operations on Windows: start-up, drawing one frame, the vertex-buffer rebuild,
// resize and release. Every error is a ClientError value; nothing here throws.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "render/renderer.h"
#include "runtime/errors.h"

struct ClientApp;
struct DrawList;
struct FrameOutput;
struct MaterialColor;
struct MeshVertex;

// The material table as a frame reads it: per slot an RGBA tint and a shader-resource slot.
struct MaterialView {
  const MaterialColor* tints = nullptr;
  const std::uint32_t* texture_indices = nullptr;
  std::uint32_t count = 0;
};

// Builds the whole renderer on the window at the given client size with the scene's vertices and
// the two compiled shaders. On an error the objects made so far stay in `out` unreleased.
Status initRenderer(Renderer& out, void* hwnd, std::uint32_t client_width, std::uint32_t client_height,
                    const MeshVertex* vertices, std::uint32_t vertex_count, std::span<const std::uint8_t> vertex_shader,
                    std::span<const std::uint8_t> pixel_shader, RasterOptions options);

// Records, submits and presents one frame of the output's draw list; nothing while the output has
// no draw list or no material table. An error has already been logged.
Status renderFrame(ClientApp& app, const FrameOutput& output);
// Clears, draws every item of the list whose material slot is in the table, presents with vertical
// sync and waits for the GPU. An error has already been logged.
Status drawFrame(Renderer& renderer, const DrawList& list, const MaterialView& materials);

// Replaces the vertex buffer with a new one holding exactly these vertices.
Status rebuildVertexBuffer(Renderer& renderer, const MeshVertex* vertices, std::uint32_t vertex_count);

// The window procedure's resize request: follows the window's client size once the renderer
// exists; a zero side is ignored and a failure only logs "graphics resize failed".
void resizeGraphics(ClientApp& app);
Status resizeRenderer(Renderer& renderer, std::uint32_t width, std::uint32_t height);

// Releases every object once; does nothing for a renderer that is not initialised.
void releaseRenderer(Renderer& renderer);

// The highest shader model the device reports, up to 5.1 (0x51), if it answers.
std::optional<std::uint32_t> queryShaderModel(const Renderer& renderer);
void logShaderModel(const Renderer& renderer);

// Waits until the GPU has finished everything submitted so far.
Status waitForGpu(Renderer& renderer);
// Signals the next fence value and waits for it; fence_value takes the new value only once the
// queue has accepted the signal.
Status signalAndWait(Renderer& renderer);
