#include "render/draw_list.h"

#include "runtime/errors.h"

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
