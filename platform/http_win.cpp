#include <windows.h>
#include <winhttp.h>

#include "platform/http.h"
#include "runtime/errors.h"
#include "runtime/log_ring.h"

namespace {

// The three WinHTTP handles of one GET, closed request first.
struct HttpHandles {
  HINTERNET session = nullptr;
  HINTERNET connection = nullptr;
  HINTERNET request = nullptr;
};

void closeHandles(HttpHandles& handles) {
  if (handles.request != nullptr) WinHttpCloseHandle(handles.request);
  if (handles.connection != nullptr) WinHttpCloseHandle(handles.connection);
  if (handles.session != nullptr) WinHttpCloseHandle(handles.session);
  handles = HttpHandles{};
}

std::optional<std::uint32_t> failStep(HttpHandles& handles, std::string_view step, std::uint16_t port) {
  logWin32Error(step, port);
  closeHandles(handles);
  return std::nullopt;
}

std::uint32_t httpStatusCode(HINTERNET request) {
  DWORD status = 0;
  DWORD size = sizeof(status);
  if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                           WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX)) {
    return 0;
  }
  return status;
}

// Sends the request with the header block, or with no headers when the block is empty or does not
// fit its wide buffer with a terminator.
bool sendRequest(HINTERNET request, std::span<const std::string_view> header_names,
                 std::span<const std::string_view> header_values) {
  char block[kHttpHeaderBlockBytes];
  const std::size_t block_bytes = buildHeaderBlock(header_names, header_values, block);
  wchar_t wide_block[kHttpHeaderBlockBytes];
  std::optional<std::size_t> wide_units;
  if (block_bytes > 0) {
    wide_units = widenBytes(std::string_view(block, block_bytes), wide_block, kHttpHeaderBlockBytes);
  }
  const wchar_t* headers = wide_units ? wide_block : WINHTTP_NO_ADDITIONAL_HEADERS;
  const DWORD header_units = wide_units ? static_cast<DWORD>(*wide_units) : 0;
  return WinHttpSendRequest(request, headers, header_units, WINHTTP_NO_REQUEST_DATA, 0, 0, 0) != FALSE;
}

// Reads the whole body into destination; nothing (already logged) when it fails or does not fit.
std::optional<std::uint32_t> readBody(HINTERNET request, std::span<std::uint8_t> destination) {
  std::size_t body_bytes = 0;
  for (;;) {
    DWORD available = 0;
    if (!WinHttpQueryDataAvailable(request, &available)) {
      logWin32Error("http available", 0);
      return std::nullopt;
    }
    if (available == 0) return static_cast<std::uint32_t>(body_bytes);
    if (body_bytes + available > destination.size()) {
      logText(kHttpBodyTooLargeLine);
      return std::nullopt;
    }
    DWORD read = 0;
    if (!WinHttpReadData(request, destination.data() + body_bytes, available, &read)) {
      logWin32Error("http read", 0);
      return std::nullopt;
    }
    body_bytes += read;
  }
}

}  // namespace

void logWin32Error(std::string_view step, std::uint16_t port) {
  const HttpFailureLine line = formatHttpFailureLine(step, static_cast<std::uint32_t>(GetLastError()), port);
  logText(line.view());
}

std::optional<std::uint32_t> winHttpGet(void*, std::string_view host, std::uint16_t port, bool tls,
                                        std::string_view path,
                                        std::span<const std::string_view> header_names,
                                        std::span<const std::string_view> header_values,
                                        std::span<std::uint8_t> destination) {
  if (destination.size() > UINT32_MAX) fatal();
  HttpHandles handles;
  handles.session = WinHttpOpen(L"game", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                                WINHTTP_NO_PROXY_BYPASS, 0);
  if (handles.session == nullptr) return failStep(handles, "http open", 0);

  wchar_t wide_host[kHttpHostUnits];
  if (!widenBytes(host, wide_host, kHttpHostUnits)) return failStep(handles, "http host", 0);
  handles.connection = WinHttpConnect(handles.session, wide_host, port, 0);
  if (handles.connection == nullptr) return failStep(handles, "http connect", port);

  wchar_t wide_path[kHttpPathUnits];
  if (!widenBytes(path, wide_path, kHttpPathUnits)) return failStep(handles, "http path", 0);
  handles.request = WinHttpOpenRequest(handles.connection, L"GET", wide_path, nullptr,
                                       WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                       tls ? WINHTTP_FLAG_SECURE : 0);
  if (handles.request == nullptr) return failStep(handles, "http request", 0);

  if (!sendRequest(handles.request, header_names, header_values)) return failStep(handles, "http send", 0);
  if (!WinHttpReceiveResponse(handles.request, nullptr)) return failStep(handles, "http response", 0);
  if (httpStatusCode(handles.request) != kHttpStatusOk) {
    closeHandles(handles);
    return std::nullopt;
  }
  const std::optional<std::uint32_t> body = readBody(handles.request, destination);
  closeHandles(handles);
  return body;
}

void installHttpService(HttpService& http_service, void* ctx) {
  http_service.ctx = ctx;
  http_service.get = winHttpGet;
}
