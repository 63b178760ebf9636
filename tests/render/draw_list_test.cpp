#include "render/draw_list.h"

#include <gtest/gtest.h>

#include <array>

#include "render/camera.h"

namespace {

// A matrix whose every element differs, so a transposed or swapped product shows.
Matrix4 countingMatrix(float start) {
  Matrix4 r;
  for (int i = 0; i < 16; ++i) r.m[i] = start + static_cast<float>(i);
  return r;
}

Matrix4 translation(float x, float y, float z) {
  Matrix4 m = mat4Identity();
  m.m[12] = x, m.m[13] = y, m.m[14] = z;
  return m;
}

// Three items over two objects: object 1 owns items 0 and 1, object 0 owns item 2.
struct SceneItems {
  std::array<std::uint32_t, 3> object{1, 1, 0};
  std::array<std::uint32_t, 3> first_vertex{0, 3, 9};
  std::array<std::uint32_t, 3> vertex_count{3, 6, 12};
  std::array<std::uint32_t, 3> material_slot{2, 0, 1};
  std::array<Matrix4, 2> object_matrix{translation(0, 0, 10), countingMatrix(1.0f)};

  DrawItemArrays arrays(std::uint32_t count) const {
    return {count, object.data(), first_vertex.data(), vertex_count.data(), material_slot.data(),
            object_matrix.data()};
  }
};

}  // namespace

TEST(DrawListTest, CopiesRangesAndFormsModelTimesViewProjection) {
  SceneItems scene;
  const Matrix4 vp = countingMatrix(-7.0f);
  DrawList list;
  list.count = 9;
  list.first_vertex[3] = 77;  // past the new count: must stay as it was
  buildDrawList(scene.arrays(3), vp, list);
  ASSERT_EQ(list.count, 3u);
  EXPECT_EQ(list.first_vertex[1], 3u);
  EXPECT_EQ(list.vertex_count[2], 12u);
  EXPECT_EQ(list.material_slot[0], 2u);
  EXPECT_EQ(list.first_vertex[3], 77u);
  for (std::uint32_t i = 0; i < 3; ++i) {
    const Matrix4& model = scene.object_matrix[scene.object[i]];
    for (int r = 0; r < 4; ++r) {
      for (int c = 0; c < 4; ++c) {
        float sum = 0.0f;
        for (int k = 0; k < 4; ++k) sum += model.m[4 * r + k] * vp.m[4 * k + c];
        EXPECT_FLOAT_EQ(list.mvp[i].m[4 * r + c], sum) << "item " << i;
      }
    }
  }
}

TEST(DrawListTest, ModelPlacementAppliesBeforeTheCamera) {
  // The origin of an object moved 10 units along +Z is 10 units in front of a camera at the origin.
  SceneItems scene;
  const RenderCamera camera{{0, 0, 0}, quatIdentity()};
  DrawList list;
  buildDrawList(scene.arrays(3), viewProjection(camera, kDefaultCameraSettings, 1.0f), list);
  const Matrix4& m = list.mvp[2];  // item 2 belongs to the translated object
  EXPECT_NEAR(m.m[15], 10.0f, 1e-4f);  // clip w of the object's origin
  EXPECT_NEAR(m.m[12], 0.0f, 1e-4f);
  EXPECT_NEAR(m.m[13], 0.0f, 1e-4f);
}

TEST(DrawListTest, HoldsExactlyTheItemLimit) {
  std::array<std::uint32_t, kDrawListCapacity> zeros{};
  std::array<std::uint32_t, kDrawListCapacity> firsts{};
  for (std::uint32_t i = 0; i < kDrawListCapacity; ++i) firsts[i] = 3 * i;
  const Matrix4 model = mat4Identity();
  const DrawItemArrays items{kDrawListCapacity, zeros.data(), firsts.data(), zeros.data(), zeros.data(), &model};
  DrawList list;
  buildDrawList(items, mat4Identity(), list);
  EXPECT_EQ(list.count, kDrawListCapacity);
  EXPECT_EQ(list.first_vertex[kDrawListCapacity - 1], 3 * (kDrawListCapacity - 1));
}

// Under Wine a stopped process goes through the system's crash handler, so only natively.
#if !defined(_WIN32)
TEST(DrawListDeathTest, MoreItemsThanTheLimitStopsTheProcess) {
  std::array<std::uint32_t, kDrawListCapacity + 1> zeros{};
  const Matrix4 model = mat4Identity();
  const DrawItemArrays items{kDrawListCapacity + 1, zeros.data(), zeros.data(), zeros.data(), zeros.data(), &model};
  DrawList list;
  EXPECT_DEATH(buildDrawList(items, mat4Identity(), list), "");
}
#endif
