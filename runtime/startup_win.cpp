#include <windows.h>

#include "runtime/clock.h"
#include "runtime/frame.h"
#include "runtime/log_ring.h"
#include "runtime/log_writer.h"
#include "runtime/startup.h"
#include "runtime/update_frame.h"

namespace {

// Undoes what start-up set up so far, in reverse order of set-up. Nothing is set up yet but
// logging, which wWinMain stops after this: networking, the session's connections, the window and
// COM join here as their steps arrive.
void releaseStartup(ClientApp& app) { (void)app; }

// Pumps the window's messages and reports whether the quit message came. There is no window yet,
// so nothing could ever ask to quit later: the empty message source counts as a quit request, and
// the client runs one whole frame and then shuts down in order.
bool pumpMessagesWithoutWindow() { return true; }

FrameInput buildFrameInput(ClientApp& app, float dt, bool quit) {
  FrameInput frame;
  // Client size, mouse delta and keys come from the window and its input once they exist.
  frame.quit = quit ? 1 : 0;
  frame.now_ticks = perfCounter();
  frame.ticks_per_second = app.ticks_per_second;
  frame.scratch = &app.scratch;
  frame.dt = dt;
  return frame;
}

}  // namespace

Status initClient(ClientApp& app) {
  TRY_STATUS(carveClientArenas(app, staticArenaBlock()));
  clearClientState(app);
  initLogging();
  startFrameClock(app, perfCounter(), perfFrequency());
  // Steps 5 to 18 (COM, window, cache path, session, networking, services, configuration,
  // resolve, connect and hello, bootstrap wait, initial world, vertex check, shaders, renderer)
  // follow here in that order; each failure calls releaseStartup before returning.
  (void)releaseStartup;
  return Status::success();
}

int runFrameLoop(ClientApp& app) {
  FrameOutput output;
  for (;;) {
    if (output.quit) {
      shutdownClient(app);
      return 0;
    }
    const bool quit = pumpMessagesWithoutWindow();
    // The mouse poll (clear the delta, then poll) joins here with the window.
    const std::uint64_t mark = arenaMark(app.scratch);
    const float dt = frameDeltaSeconds(app.last_frame_ticks, app.ticks_per_second, perfCounter());
    const FrameInput frame = buildFrameInput(app, dt, quit);
    const Status update = updateFrame(app.camera, frame, output);
    if (!update.ok()) {
      arenaReset(app.scratch, mark);
      shutdownClient(app);
      return 1;
    }
    // The vertex-buffer rebuild and render-and-present join here with the renderer.
    arenaReset(app.scratch, mark);
  }
}

void shutdownClient(ClientApp& app) {
  (void)app;
  logText("client shutdown");
  // Then, as they arrive: close the session's connections, stop networking, release the
  // renderer, destroy the window, leave COM.
  shutdownLogging();
}
