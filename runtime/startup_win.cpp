// Start-up, the frame loop and shutdown on Windows: the spine that wires every subsystem together.
#include <objbase.h>
#include <windows.h>

#include "platform/file_service.h"
#include "platform/http.h"
#include "platform/sockets.h"
#include "platform/window_win.h"
#include "render/gpu_diagnostics.h"
#include "render/renderer_win.h"
#include "runtime/clock.h"
#include "runtime/exe_files.h"
#include "runtime/frame.h"
#include "runtime/frame_loop.h"
#include "runtime/log_ring.h"
#include "runtime/log_writer.h"
#include "runtime/startup.h"
#include "runtime/update_frame.h"
#include "session/client_config.h"
#include "session/tcp_exchange.h"
#include "world/chunk_slots.h"

namespace {

constexpr std::uint32_t kCoinitApartmentThreaded = 2;
constexpr RasterOptions kStartupRasterOptions{true, true};  // counter-clockwise front faces, cull back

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

// The window procedure's resize request; the renderer ignores it until it exists.
void resizeGraphicsFromWindow(void* context, std::uint32_t, std::uint32_t) {
  resizeGraphics(*static_cast<ClientApp*>(context));
}

Status openWindow(ClientApp& app) {
  app.window_context.window = &app.window;
  app.window_context.input = &app.input;
  app.window_context.resize_graphics = resizeGraphicsFromWindow;
  app.window_context.resize_context = &app;
  // createWindow logs its own failure; start-up reports it again.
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
Status connectToServer(ClientApp& app, std::span<const ConfigEntry> config_table) {
  const Result<ClientConfig> config = loadConfig(config_table);
  if (!config.ok()) return reportError(config.error());
  const std::optional<std::uint32_t> address = resolveServerHost(configHost(config.value()));
  if (!address) {
    // The step's own line, then the error's text, which is the same.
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

// Step 17: the compiled shaders beside the executable, into the persistent arena. A full arena
// has logged "arena full" already; start-up reports it again.
Result<std::span<std::uint8_t>> readShader(ClientApp& app, std::string_view name) {
  const Result<std::span<std::uint8_t>> code = readExeRelativeFile(app.persistent, name);
  if (!code.ok()) return reportError(code.error());
  return code;
}

// Steps 17 and 18: the renderer on the window at its current size with the initial world's
// vertices, then its diagnostics lines. It is built aside and stored only when finished, so that a
// resize arriving meanwhile never sees a half-built renderer.
Status startRenderer(ClientApp& app) {
  const Result<std::span<std::uint8_t>> vertex_shader = readShader(app, "mesh_vertex.cso");
  if (!vertex_shader.ok()) return vertex_shader.error();
  const Result<std::span<std::uint8_t>> pixel_shader = readShader(app, "mesh_pixel.cso");
  if (!pixel_shader.ok()) return pixel_shader.error();
  if (app.window.hwnd == nullptr) fatal();
  const std::span<const MeshVertex> vertices = app.session.scene.vertices;
  Renderer renderer;
  const Status built = initRenderer(renderer, app.window.hwnd, app.window.client_width, app.window.client_height,
                                    vertices.data(), static_cast<std::uint32_t>(vertices.size()),
                                    vertex_shader.value(), pixel_shader.value(), kStartupRasterOptions);
  if (!built.ok()) return reportError(built.error());
  app.renderer = renderer;
  logAdapterDescription(app.renderer);
  logAdapterIds(app.renderer);
  logShaderModel(app.renderer);
  logSurfaceSize(app.window.client_width, app.window.client_height);
  return Status::success();
}

// Steps 5 onwards; stage records what must be released if a step fails.
Status startSubsystems(ClientApp& app, std::span<const ConfigEntry> config_table, StartupStage& stage) {
  TRY_STATUS(enterCom(app));
  stage = StartupStage::ComEntered;
  TRY_STATUS(openWindow(app));
  stage = StartupStage::WindowCreated;
  char cache_dir_buffer[kPathBufferBytes];
  const Result<std::string_view> cache_dir = chunkCacheDir(cache_dir_buffer);
  if (!cache_dir.ok()) return cache_dir.error();
  app.session = initGameSession(app.persistent, cache_dir.value());
  // startNetworking logs its own failure; start-up reports it again.
  const Status networking = startNetworking(app.udp_socket, app.winsock_started);
  if (!networking.ok()) return reportError(networking.error());
  installServices(app);
  stage = StartupStage::NetworkingStarted;
  TRY_STATUS(connectToServer(app, config_table));
  TRY_STATUS(waitForWorld(app));
  TRY_STATUS(buildInitialWorld(app.session));
  if (app.session.scene.vertices.empty()) return reportError(ClientError::InvalidMesh);
  return startRenderer(app);
}

}  // namespace

Status initClient(ClientApp& app, std::span<const ConfigEntry> config_table) {
  TRY_STATUS(carveClientArenas(app, staticArenaBlock()));
  clearClientState(app);
  initLogging();
  startFrameClock(app, perfCounter(), perfFrequency());
  StartupStage stage = StartupStage::Nothing;
  const Status started = startSubsystems(app, config_table, stage);
  if (!started.ok()) releaseStartup(app, stage);
  return started;
}

namespace {

ClientApp& appOf(void* context) { return *static_cast<ClientApp*>(context); }

// Loop step 2.
void pumpAppMessages(void* context) { pumpMessages(appOf(context).input); }

// Loop step 3: this turn's mouse delta, zero unless the mouse is captured.
void pollAppMouse(void* context) {
  ClientApp& app = appOf(context);
  app.input.mouse_dx = 0;
  app.input.mouse_dy = 0;
  pollMouse(app.window, app.input);
}

// Loop steps 5 and 6: the frame clock, then this turn's input with a second counter read.
FrameInput readAppFrame(void* context) {
  ClientApp& app = appOf(context);
  const float dt = frameDeltaSeconds(app.last_frame_ticks, app.ticks_per_second, perfCounter());
  return buildFrameInput(app, perfCounter(), dt);
}

Status updateApp(void* context, const FrameInput& frame, FrameOutput& output) {
  ClientApp& app = appOf(context);
  return updateFrame(app.session, app.camera, frame, output);
}

// Loop step 8: the scene's whole vertex array, after it changed.
Status rebuildAppVertices(void* context, const FrameOutput& output) {
  const Status rebuilt = rebuildVertexBuffer(appOf(context).renderer, output.vertices, output.vertex_count);
  if (!rebuilt.ok()) logErrorText(rebuilt.error());
  return rebuilt;
}

// Loop step 9.
Status renderApp(void* context, const FrameOutput& output) { return renderFrame(appOf(context), output); }

void shutdownApp(void* context) { shutdownClient(appOf(context)); }

}  // namespace

int runClient(ClientApp& app, std::span<const ConfigEntry> config_table) {
  if (!initClient(app, config_table).ok()) {
    // Start-up has released what it set up; the queued lines still reach the file.
    shutdownLogging();
    return kExitCodeFailure;
  }
  return runFrameLoop(app);
}

int runFrameLoop(ClientApp& app) {
  const FrameSteps steps{&app,      pumpAppMessages,    pollAppMouse, readAppFrame,
                         updateApp, rebuildAppVertices, renderApp,    shutdownApp};
  return runFrames(app.scratch, steps);
}

void shutdownClient(ClientApp& app) {
  logText("client shutdown");
  closeConnections(app.session.tcp_transport, app.session.tcp_connection, app.session.udp_transport);
  stopNetworking(app.udp_socket, app.winsock_started);
  releaseRenderer(app.renderer);
  destroyWindow(app.window);
  leaveCom(app);
  shutdownLogging();
}
