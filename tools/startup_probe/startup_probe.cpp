// The yardstick for the client's start-up time: the least a Direct3D 12 program does before it can
// draw. It opens a window of the client's size and style, makes the DXGI factory, the device, a
// direct queue and a flip-model swap chain on it, and then appends "ready" to "startup_probe.log"
// beside itself, the counterpart of the client's "surface ..." line. Each step's line carries the
// milliseconds since the process was created, so the benchmark can also see where the yardstick
// spends its time. Exits 0 once ready, 1 when a step fails.
//
// With the argument "renderer" it builds the client's whole renderer instead of the bare device
// (pipeline, buffers, texture, offscreen targets, with the two shaders beside the executable and
// one triangle), which shows what the renderer adds on top of the device.
#include <d3d12.h>
#include <dxgi1_6.h>
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <span>

#include "render/renderer_win.h"
#include "content/mesh_format.h"

namespace {

constexpr int kClientWidth_px = 1280;
constexpr int kClientHeight_px = 720;
constexpr DWORD kWindowStyle = WS_OVERLAPPEDWINDOW;
constexpr UINT kBackBuffers = 2;
constexpr std::size_t kPathChars = 520;
constexpr std::size_t kShaderBytes = 64 * 1024;
constexpr std::int64_t kFileTimeTicksPerMs = 10000;
constexpr const wchar_t* kClassName = L"startup_probe";
constexpr const wchar_t* kLogName = L"startup_probe.log";

wchar_t g_dir[kPathChars];
HANDLE g_log = INVALID_HANDLE_VALUE;
std::int64_t g_created_filetime = 0;

std::int64_t toTicks(FILETIME time) {
  return (static_cast<std::int64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

std::int64_t msSinceCreation() {
  FILETIME now{};
  GetSystemTimePreciseAsFileTime(&now);
  return (toTicks(now) - g_created_filetime) / kFileTimeTicksPerMs;
}

// One line per step, one write each, so a reader polling the file never sees half a line.
void mark(const char* step) {
  char line[128];
  const int length = std::snprintf(line, sizeof line, "%lld %s\n",
                                   static_cast<long long>(msSinceCreation()), step);
  if (g_log == INVALID_HANDLE_VALUE || length <= 0) return;
  DWORD written = 0;
  WriteFile(g_log, line, static_cast<DWORD>(length), &written, nullptr);
}

bool besideExe(const wchar_t* name, wchar_t (&path)[kPathChars]) {
  const std::size_t dir_length = wcslen(g_dir);
  if (dir_length + wcslen(name) + 1 > kPathChars) return false;
  std::memcpy(path, g_dir, dir_length * sizeof(wchar_t));
  std::memcpy(path + dir_length, name, (wcslen(name) + 1) * sizeof(wchar_t));
  return true;
}

bool openLog() {
  FILETIME created{}, exited{}, kernel{}, user{};
  if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) return false;
  g_created_filetime = toTicks(created);
  const DWORD length = GetModuleFileNameW(nullptr, g_dir, kPathChars);
  if (length == 0 || length >= kPathChars) return false;
  wchar_t* slash = wcsrchr(g_dir, L'\\');
  if (slash == nullptr) return false;
  slash[1] = L'\0';
  wchar_t path[kPathChars];
  if (!besideExe(kLogName, path)) return false;
  g_log = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                      FILE_ATTRIBUTE_NORMAL, nullptr);
  return g_log != INVALID_HANDLE_VALUE;
}

HWND openWindow() {
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.style = CS_HREDRAW | CS_VREDRAW;
  window_class.lpfnWndProc = DefWindowProcW;
  window_class.hInstance = instance;
  window_class.lpszClassName = kClassName;
  if (RegisterClassExW(&window_class) == 0) return nullptr;
  RECT outer{0, 0, kClientWidth_px, kClientHeight_px};
  AdjustWindowRect(&outer, kWindowStyle, FALSE);
  const HWND hwnd = CreateWindowExW(0, kClassName, L"startup probe", kWindowStyle | WS_VISIBLE,
                                    CW_USEDEFAULT, CW_USEDEFAULT, outer.right - outer.left,
                                    outer.bottom - outer.top, nullptr, nullptr, instance, nullptr);
  if (hwnd == nullptr) return nullptr;
  ShowWindow(hwnd, SW_SHOW);
  UpdateWindow(hwnd);
  return hwnd;
}

// The bare device: factory, device on the default adapter, direct queue, swap chain.
bool openDevice(HWND hwnd) {
  IDXGIFactory4* factory = nullptr;
  if (CreateDXGIFactory2(0, IID_PPV_ARGS(&factory)) < 0) return false;
  mark("factory");
  ID3D12Device* device = nullptr;
  if (D3D12CreateDevice(nullptr, D3D_FEATURE_LEVEL_11_0, IID_PPV_ARGS(&device)) < 0) return false;
  mark("device");
  D3D12_COMMAND_QUEUE_DESC queue_desc{};
  queue_desc.Type = D3D12_COMMAND_LIST_TYPE_DIRECT;
  ID3D12CommandQueue* queue = nullptr;
  if (device->CreateCommandQueue(&queue_desc, IID_PPV_ARGS(&queue)) < 0) return false;
  DXGI_SWAP_CHAIN_DESC1 desc{};
  desc.Width = kClientWidth_px;
  desc.Height = kClientHeight_px;
  desc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
  desc.SampleDesc = {1, 0};
  desc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
  desc.BufferCount = kBackBuffers;
  desc.Scaling = DXGI_SCALING_NONE;
  desc.SwapEffect = DXGI_SWAP_EFFECT_FLIP_DISCARD;
  IDXGISwapChain1* swap_chain = nullptr;
  if (factory->CreateSwapChainForHwnd(queue, hwnd, &desc, nullptr, nullptr, &swap_chain) < 0) {
    return false;
  }
  mark("swap chain");
  mark("ready");
  swap_chain->Release();
  queue->Release();
  device->Release();
  factory->Release();
  return true;
}

std::span<const std::uint8_t> readShader(const wchar_t* name, std::uint8_t (&buffer)[kShaderBytes]) {
  wchar_t path[kPathChars];
  if (!besideExe(name, path)) return {};
  const HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return {};
  DWORD read = 0;
  const BOOL ok = ReadFile(file, buffer, kShaderBytes, &read, nullptr);
  CloseHandle(file);
  if (!ok) return {};
  return {buffer, read};
}

// The client's renderer, as start-up builds it, with one triangle for the vertex buffer.
bool openRenderer(HWND hwnd) {
  static std::uint8_t vertex_code[kShaderBytes];
  static std::uint8_t pixel_code[kShaderBytes];
  const std::span<const std::uint8_t> vertex_shader = readShader(L"mesh_vertex.cso", vertex_code);
  const std::span<const std::uint8_t> pixel_shader = readShader(L"mesh_pixel.cso", pixel_code);
  if (vertex_shader.empty() || pixel_shader.empty()) return false;
  const MeshVertex triangle[3] = {
      {{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f}}, {{1.0f, 0.0f, 0.0f}, {1.0f, 0.0f}}, {{0.0f, 1.0f, 0.0f}, {0.0f, 1.0f}}};
  static Renderer renderer;
  if (!initRenderer(renderer, hwnd, kClientWidth_px, kClientHeight_px, triangle, 3, vertex_shader,
                    pixel_shader, RasterOptions{}).ok()) {
    return false;
  }
  mark("renderer");
  mark("ready");
  releaseRenderer(renderer);
  return true;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR command_line, int) {
  if (!openLog()) return 1;
  mark("main");
  const bool whole_renderer = command_line != nullptr && wcscmp(command_line, L"renderer") == 0;
  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 1;
  const HWND hwnd = openWindow();
  if (hwnd == nullptr) return 1;
  mark("window");
  if (!(whole_renderer ? openRenderer(hwnd) : openDevice(hwnd))) return 1;
  DestroyWindow(hwnd);
  CoUninitialize();
  CloseHandle(g_log);
  return 0;
}
