// HTTP GET client: one synchronous GET over WinHTTP into a caller's buffer per call, with no
// state kept between calls. The portable pieces (text widening, the header block and the failure
// line) are in http.cpp; the WinHTTP calls are in http_win.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "platform/services.h"
#include "runtime/log_format.h"

inline constexpr std::size_t kHttpHostUnits = 64;
inline constexpr std::size_t kHttpPathUnits = 256;
inline constexpr std::size_t kHttpHeaderBlockBytes = 512;
inline constexpr std::size_t kHttpHeaderPairOverhead = 4;  // ": " and "\r\n"
inline constexpr std::uint32_t kHttpStatusOk = 200;
inline constexpr std::string_view kHttpUserAgent = "game";
inline constexpr std::string_view kHttpVerb = "GET";
inline constexpr std::string_view kHttpBodyTooLargeLine = "http body too large";

using HttpFailureLine = LogMessage<kLogShortMessageCapacity>;

// Widens each byte to one UTF-16 unit of the same value and terminates the text with a zero unit.
// Nothing when the text and its terminator do not fit (a capacity of 0 never fits).
template <class Unit>
std::optional<std::size_t> widenBytes(std::string_view text, Unit* out, std::size_t capacity_units) {
  static_assert(sizeof(Unit) == 2, "WinHTTP texts are UTF-16");
  if (capacity_units == 0 || text.size() > capacity_units - 1) return std::nullopt;
  for (std::size_t i = 0; i < text.size(); ++i) {
    out[i] = static_cast<Unit>(static_cast<unsigned char>(text[i]));
  }
  out[text.size()] = Unit{0};
  return text.size();
}

// Appends "name: value\r\n" for each pair (as many as the shorter list has) while the block stays
// within kHttpHeaderBlockBytes; the first pair that would pass it and every later one are left out.
// Returns the number of bytes written.
std::size_t buildHeaderBlock(std::span<const std::string_view> names,
                             std::span<const std::string_view> values,
                             char (&block)[kHttpHeaderBlockBytes]);

// "<step> err 0x%08x", then " p 0x%08x" with the port when the port is not 0; cut at 48 bytes.
HttpFailureLine formatHttpFailureLine(std::string_view step, std::uint32_t error_code,
                                      std::uint16_t port);

// --- Windows back end (http_win.cpp) ---

// The get slot of HttpService. ctx is ignored. Nothing on any failure (each logged here except a
// status other than 200); otherwise the body length, the body at the front of destination.
std::optional<std::uint32_t> winHttpGet(void* ctx, std::string_view host, std::uint16_t port, bool tls,
                                        std::string_view path,
                                        std::span<const std::string_view> header_names,
                                        std::span<const std::string_view> header_values,
                                        std::span<std::uint8_t> destination);

// Logs the failure line of a step with the thread's last system error code.
void logWin32Error(std::string_view step, std::uint16_t port);

// Fills the HTTP service; ctx is a location whose content the back end never reads.
void installHttpService(HttpService& http_service, void* ctx);
