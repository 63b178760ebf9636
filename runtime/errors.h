// Program-wide error values, the result types that carry them, and the stop for broken invariants.
#pragma once

#include <cstdint>
#include <string_view>
#include <utility>

enum class ClientError : std::uint8_t {
  ArenaFull,
  HRESULTFailure,
  InvalidMesh,
  InvalidShader,
  AdapterNotFound,
  SendFailed,
  WorldNotReady,
  TcpRecvBufferFull,
  TcpDisconnected,
  UnexpectedBootstrapMessage,
  HorizonFrameInvalid,
  ChunkEnqueueFailed,
  ChunkFetchFailed,
  ChunkHashFailed,
  MeshFetchFailed,
  MeshHashFailed,
  MeshParseFailed,
  MaterialFetchFailed,
  MaterialHashFailed,
  MaterialLoadFailed,
  PrefabFetchFailed,
  PrefabHashFailed,
  AvatarPrefabFetchFailed,
  AvatarPrefabHashFailed,
  ObjectCacheFull,
  ChunkSlotsFull,
  ChunkInstancesFull,
  PathTooLong,
  FileOpenFailed,
  FileReadFailed,
  SocketCreateFailed,
  ConnectFailed,
  UdpCreateFailed,
  InvalidObdPort,
  InvalidServerUrl,
  WinsockStartupFailed,
  ClassRegistrationFailed,
  WindowCreationFailed,
  HostResolveFailed,
  InvalidMagic,
  UnsupportedFormatVersion,
  HashMismatch,
  TruncatedBody,
  BodyTooLarge,
  HttpFailed,
  UnsupportedVersion,
  TooManyEntries,
  BufferTooShort,
  HandleCreationFailed,
  ThreadCreationFailed,
};

inline constexpr int kClientErrorCount = static_cast<int>(ClientError::ThreadCreationFailed) + 1;

// The value's name, spelled as in the enumeration.
std::string_view errorName(ClientError error);

// The fixed log text of the value, or an empty view when it is logged as "error: platform (<name>)".
std::string_view errorFixedText(ClientError error);

// Logs the value's text: its fixed text, or "error: platform (<name>)".
void logErrorText(ClientError error);

// Logs the value's text and hands the value back.
ClientError reportError(ClientError error);

// Stops the process at once, as an unhandled breakpoint does. Only for broken internal invariants.
[[noreturn]] void fatal();

// Success or exactly one error value.
class [[nodiscard]] Status {
 public:
  constexpr Status() = default;
  constexpr Status(ClientError error) : error_(error), failed_(true) {}  // NOLINT: implicit on purpose
  static constexpr Status success() { return Status(); }

  constexpr bool ok() const { return !failed_; }
  constexpr ClientError error() const {
    if (!failed_) fatal();
    return error_;
  }

 private:
  ClientError error_ = ClientError::ArenaFull;
  bool failed_ = false;
};

// A value or exactly one error value. T must be default-constructible and cheap to copy or move.
template <class T>
class [[nodiscard]] Result {
 public:
  constexpr Result(T value) : value_(std::move(value)) {}  // NOLINT: implicit on purpose
  constexpr Result(ClientError error) : error_(error), failed_(true) {}  // NOLINT

  constexpr bool ok() const { return !failed_; }
  constexpr ClientError error() const {
    if (!failed_) fatal();
    return error_;
  }
  constexpr Status status() const { return failed_ ? Status(error_) : Status(); }
  constexpr T& value() {
    if (failed_) fatal();
    return value_;
  }
  constexpr const T& value() const {
    if (failed_) fatal();
    return value_;
  }

 private:
  T value_{};
  ClientError error_ = ClientError::ArenaFull;
  bool failed_ = false;
};

// Converts a COM, DXGI or Direct3D result code: negative is HRESULTFailure, anything else success.
constexpr Status checkHresult(std::int32_t code) {
  return code < 0 ? Status(ClientError::HRESULTFailure) : Status();
}

// Passes an error up from a Status-returning expression.
#define TRY_STATUS(expr)                       \
  do {                                         \
    const Status try_status_ = (expr);         \
    if (!try_status_.ok()) return try_status_.error(); \
  } while (0)
