#include "runtime/log_ring.h"
#include "runtime/startup.h"

Status carveClientArenas(ClientApp& app, ByteRegion block) {
  const Result<ArenaRegions> regions = carveArenas(block);
  if (!regions.ok()) {
    logText("arena full during init");
    return regions.error();
  }
  app.persistent = arenaInit(regions.value().persistent);
  app.scratch = arenaInit(regions.value().scratch);
  return Status::success();
}

void clearClientState(ClientApp& app) {
  // The input is zeroed here and the renderer marked not initialised once they exist.
  app.camera = kDefaultCameraSettings;
  app.winsock_started = false;
}

void startFrameClock(ClientApp& app, std::int64_t now_ticks, std::int64_t ticks_per_second) {
  app.last_frame_ticks = now_ticks;
  app.ticks_per_second = ticks_per_second;
}
