// Start-up, the frame loop and shutdown on Windows: the spine that wires every subsystem together.
#include <objbase.h>
#include <windows.h>

#include "platform/file_service.h"
#include "platform/http.h"
#include "platform/sockets.h"
#include "platform/window_win.h"
#include "runtime/clock.h"
#include "runtime/exe_files.h"
#include "runtime/frame.h"
#include "runtime/log_ring.h"
#include "runtime/log_writer.h"
#include "runtime/startup.h"
#include "runtime/update_frame.h"
#include "session/client_config.h"
#include "session/tcp_exchange.h"
#include "world/chunk_slots.h"

namespace {

constexpr std::uint32_t kCoinitApartmentThreaded = 2;

// What start-up has set up so far; released in reverse order of set-up on failure.
enum class StartupStage : std::uint8_t {
  Nothing,
  ComEntered,
  WindowCreated,
  NetworkingStarted,  // services installed and the session built: connections exist
};

void leaveCom(ClientApp& app) {
  if (!app.com_entered) return;
  CoUninitialize();
  app.com_entered = false;
}

void releaseStartup(ClientApp& app, StartupStage stage) {
  if (stage >= StartupStage::NetworkingStarted) {
    stopNetworking(app.udp_socket, app.winsock_started);
    closeConnections(app.session.tcp_transport, app.session.tcp_connection, app.session.udp_transport);
  }
  if (stage >= StartupStage::WindowCreated) destroyWindow(app.window);
  if (stage >= StartupStage::ComEntered) leaveCom(app);
}

Status enterCom(ClientApp& app) {
  const Status status = checkHresult(CoInitializeEx(nullptr, kCoinitApartmentThreaded));
  if (!status.ok()) return reportError(status.error());
  app.com_entered = true;
  return status;
}

Status openWindow(ClientApp& app) {
  app.window_context.window = &app.window;
  app.window_context.input = &app.input;
  const Status status = createWindow(app.window_context, kWindowTitle, kDefaultClientWidth_px,
                                     kDefaultClientHeight_px);
  if (!status.ok()) return reportError(status.error());
  return status;
}

Result<std::string_view> chunkCacheDir(char (&buffer)[kPathBufferBytes]) {
  const Result<std::size_t> length = resolveChunkCacheDir(buffer);
  if (!length.ok()) return reportError(length.error());
  return std::string_view(buffer, length.value());
}

void installServices(ClientApp& app) {
  installSocketServices(app.session.tcp_transport, app.session.udp_transport, &app.udp_socket,
                        &app.winsock_started);
  installFileService(app.session.file_service, &app.platform_ctx);
  installHttpService(app.session.http_service, &app.platform_ctx);
}

// Steps 11 to 13: configuration, host resolution, the TCP connect and the hello.
Status connectToServer(ClientApp& app) {
  const Result<ClientConfig> config = loadConfig(builtInConfigTable());
  if (!config.ok()) return reportError(config.error());
  const std::optional<std::uint32_t> address = resolveServerHost(configHost(config.value()));
  if (!address) {
    logText("error: server host resolve failed");
    return reportError(ClientError::HostResolveFailed);
  }
  const Status connected = connectTcp(app.session.tcp_connection, *address, config.value().port);
  if (!connected.ok()) return reportError(connected.error());
  logText("tcp connected");
  setServerAddress(app.session, *address);
  return sendHello(app.session);
}

void pumpWindowMessages(void* context) { pumpMessages(static_cast<ClientApp*>(context)->input); }
void sleepOneMillisecond(void*) { Sleep(1); }

Status waitForWorld(ClientApp& app) {
  const FrameInput frozen = buildFrameInput(app, perfCounter(), 0.0f);
  const BootstrapHooks hooks{pumpWindowMessages, sleepOneMillisecond, &app};
  TRY_STATUS(runBootstrapWait(app.session, frozen, hooks));
  logText("bootstrap complete");
  return Status::success();
}

// Steps 5 onwards; stage records what must be released if a step fails.
Status startSubsystems(ClientApp& app, StartupStage& stage) {
  TRY_STATUS(enterCom(app));
  stage = StartupStage::ComEntered;
  TRY_STATUS(openWindow(app));
  stage = StartupStage::WindowCreated;
  char cache_dir_buffer[kPathBufferBytes];
  const Result<std::string_view> cache_dir = chunkCacheDir(cache_dir_buffer);
  if (!cache_dir.ok()) return cache_dir.error();
  app.session = initGameSession(app.persistent, cache_dir.value());
  const Status networking = startNetworking(app.udp_socket, app.winsock_started);
  if (!networking.ok()) return reportError(networking.error());
  installServices(app);
  stage = StartupStage::NetworkingStarted;
  TRY_STATUS(connectToServer(app));
  TRY_STATUS(waitForWorld(app));
  TRY_STATUS(buildInitialWorld(app.session));
  if (app.session.scene.vertices.empty()) return reportError(ClientError::InvalidMesh);
  return Status::success();
  // The shaders and the renderer follow here.
}

}  // namespace

Status initClient(ClientApp& app) {
  TRY_STATUS(carveClientArenas(app, staticArenaBlock()));
  clearClientState(app);
  initLogging();
  startFrameClock(app, perfCounter(), perfFrequency());
  StartupStage stage = StartupStage::Nothing;
  const Status started = startSubsystems(app, stage);
  if (!started.ok()) releaseStartup(app, stage);
  return started;
}

int runFrameLoop(ClientApp& app) {
  FrameOutput output;
  for (;;) {
    if (output.quit) {
      shutdownClient(app);
      return 0;
    }
    pumpMessages(app.input);
    app.input.mouse_dx = 0;
    app.input.mouse_dy = 0;
    pollMouse(app.window, app.input);
    const std::uint64_t mark = arenaMark(app.scratch);
    const float dt = frameDeltaSeconds(app.last_frame_ticks, app.ticks_per_second, perfCounter());
    const FrameInput frame = buildFrameInput(app, perfCounter(), dt);
    const Status update = updateFrame(app.session, app.camera, frame, output);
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
  logText("client shutdown");
  closeConnections(app.session.tcp_transport, app.session.tcp_connection, app.session.udp_transport);
  stopNetworking(app.udp_socket, app.winsock_started);
  destroyWindow(app.window);
  leaveCom(app);
  shutdownLogging();
}
