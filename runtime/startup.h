// Start-up, the frame loop and shutdown of the client, and the start-up steps one by one.
#pragma once

#include "runtime/arena.h"
#include "runtime/client_app.h"
#include "runtime/errors.h"
#include "runtime/frame.h"
#include "session/client_config.h"
#include "session/tcp_exchange.h"

// Runs the start-up sequence on a record whose content is undefined, with the configuration read
// from config_table (the client passes its built-in table). On failure it has already released
// what it set up (in reverse order of set-up).
Status initClient(ClientApp& app, std::span<const ConfigEntry> config_table);

// The whole run as the process entry makes it: start-up, then the frame loop and shutdown; after a
// failed start-up only the stop of logging. Returns the exit code: 0 after a requested quit, 1
// after any failure.
int runClient(ClientApp& app, std::span<const ConfigEntry> config_table);

// Runs frames until a quit request or a failure; ends in shutdownClient. Returns the exit code:
// 0 after a requested quit, 1 after a failure.
int runFrameLoop(ClientApp& app);

// The orderly shutdown after a quit or a failure of the frame loop; logging stops last.
void shutdownClient(ClientApp& app);

// ---- Start-up steps (portable ones in startup_steps.cpp) ----

// Step 1: carves the block into the persistent and scratch arenas; logs "arena full during init"
// and fails with ArenaFull when it does not fit.
Status carveClientArenas(ClientApp& app, ByteRegion block);
// Step 2: clears the input, sets the camera settings and marks the renderer as not initialised.
void clearClientState(ClientApp& app);
// Step 4: the frame clock starts from the counter value now.
void startFrameClock(ClientApp& app, std::int64_t now_ticks, std::int64_t ticks_per_second);

// The frame input of this moment: client size from the window, mouse delta and key bytes from the
// input record, the given counter value and frame time.
FrameInput buildFrameInput(const ClientApp& app, std::int64_t now_ticks, float dt);

// Step 14: the bootstrap wait. It polls the TCP stream until a welcome has been applied during the
// wait and at least one chunk is loaded; on the 30001st poll it logs "world not ready attempts={d}"
// and fails with WorldNotReady. The quit request is not looked at.
inline constexpr std::uint32_t kBootstrapMaxAttempts = 30000;
struct BootstrapHooks {
  void (*pump_messages)(void* context);
  void (*sleep_1ms)(void* context);
  void* context;
};
Status runBootstrapWait(GameSession& session, const FrameInput& frozen, const BootstrapHooks& hooks);
