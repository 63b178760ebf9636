// What the renderer draws in one frame: one entry per draw item of the scene with its vertex range,
// material slot and model-view-projection matrix. Rebuilt every frame in which the world is ready.
#pragma once

#include <array>
#include <cstdint>

#include "world/placement_math.h"

struct Scene;

inline constexpr std::uint32_t kDrawListCapacity = 32;

struct DrawList {
  std::uint32_t count = 0;  // items 0 to count - 1 are valid; later ones are left from earlier frames
  std::array<std::uint32_t, kDrawListCapacity> first_vertex{};   // into the scene's vertex array
  std::array<std::uint32_t, kDrawListCapacity> vertex_count{};   // drawn as a triangle list
  std::array<std::uint32_t, kDrawListCapacity> material_slot{};  // into the scene's material table
  std::array<Matrix4, kDrawListCapacity> mvp{};                  // model x view x projection
};

// The scene's draw items and object matrices as the draw list reads them: parallel arrays of
// `count` items, each naming its object in `object_matrix`.
struct DrawItemArrays {
  std::uint32_t count = 0;
  const std::uint32_t* object = nullptr;
  const std::uint32_t* first_vertex = nullptr;
  const std::uint32_t* vertex_count = nullptr;
  const std::uint32_t* material_slot = nullptr;
  const Matrix4* object_matrix = nullptr;
};

// Copies the items into the list with mvp = object matrix x view_projection. Items past `count` in
// the list are not touched. More than kDrawListCapacity items is a broken invariant.
void buildDrawList(const DrawItemArrays& items, const Matrix4& view_projection, DrawList& list);
// The same from the scene's draw items (rebuilt just before) and object matrices.
void buildDrawList(const Scene& scene, const Matrix4& view_projection, DrawList& list);
