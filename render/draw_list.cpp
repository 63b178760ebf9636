#include "render/draw_list.h"

#include "runtime/errors.h"
#include "world/scene.h"

static_assert(kDrawListCapacity == kMaxDrawItems);

void buildDrawList(const DrawItemArrays& items, const Matrix4& view_projection, DrawList& list) {
  if (items.count > kDrawListCapacity) fatal();
  list.count = items.count;
  for (std::uint32_t i = 0; i < items.count; ++i) {
    list.first_vertex[i] = items.first_vertex[i];
    list.vertex_count[i] = items.vertex_count[i];
    list.material_slot[i] = items.material_slot[i];
    list.mvp[i] = mat4Mul(view_projection, items.object_matrix[items.object[i]]);
  }
}

void buildDrawList(const Scene& scene, const Matrix4& view_projection, DrawList& list) {
  const DrawItemArrays items{scene.draw_count,
                             scene.draw_object.data(),
                             scene.draw_first_vertex.data(),
                             scene.draw_vertex_count.data(),
                             scene.draw_material_slot.data(),
                             scene.object_matrix.data()};
  buildDrawList(items, view_projection, list);
}
