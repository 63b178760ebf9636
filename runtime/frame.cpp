#include "runtime/frame.h"

float frameDeltaSeconds(std::int64_t& last_frame_ticks, std::int64_t ticks_per_second,
                        std::int64_t now_ticks) {
  const float elapsed = static_cast<float>(now_ticks - last_frame_ticks);
  const float dt = elapsed / static_cast<float>(ticks_per_second);
  last_frame_ticks = now_ticks;
  return dt > kMaxFrameSeconds ? kMaxFrameSeconds : dt;
}
