#include "runtime/log_format.h"
#include "runtime/log_ring.h"
#include "runtime/startup.h"
#include "session/world_hooks.h"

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
  app.input = InputState{};
  app.camera = kDefaultCameraSettings;
  app.window = WindowState{};
  app.window_context = WindowContext{};
  app.udp_socket = kInvalidSocket;
  app.renderer.initialized = false;
  app.com_entered = false;
  app.winsock_started = false;
}

void startFrameClock(ClientApp& app, std::int64_t now_ticks, std::int64_t ticks_per_second) {
  app.last_frame_ticks = now_ticks;
  app.ticks_per_second = ticks_per_second;
}

FrameInput buildFrameInput(const ClientApp& app, std::int64_t now_ticks, float dt) {
  FrameInput frame;
  frame.client_width = app.window.client_width;
  frame.client_height = app.window.client_height;
  frame.mouse_dx = app.input.mouse_dx;
  frame.mouse_dy = app.input.mouse_dy;
  frame.key_w = app.input.key_w;
  frame.key_s = app.input.key_s;
  frame.key_a = app.input.key_a;
  frame.key_d = app.input.key_d;
  frame.key_space = app.input.key_space;
  frame.quit = app.input.quit;
  frame.now_ticks = now_ticks;
  frame.ticks_per_second = app.ticks_per_second;
  frame.scratch = const_cast<Arena*>(&app.scratch);
  frame.dt = dt;
  return frame;
}

Status runBootstrapWait(GameSession& session, const FrameInput& frozen, const BootstrapHooks& hooks) {
  bool welcome_seen = false;
  std::uint32_t attempts = 0;
  for (;;) {
    if (welcome_seen && anyChunkLoaded(session.chunk_slots)) return Status::success();
    hooks.pump_messages(hooks.context);
    TRY_STATUS(pumpTcp(session, frozen, welcome_seen));
    ++attempts;
    if (attempts > kBootstrapMaxAttempts) {
      LogMessage<kLogMessageCapacity> message;
      message.text("world not ready attempts=").u32(attempts);
      message.enqueue();
      return ClientError::WorldNotReady;
    }
    hooks.sleep_1ms(hooks.context);
  }
}
