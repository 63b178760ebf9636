#include "runtime/errors.h"

#include "runtime/log_format.h"
#include "runtime/log_ring.h"

namespace {

constexpr std::string_view kErrorNames[kClientErrorCount] = {
    "ArenaFull",
    "HRESULTFailure",
    "InvalidMesh",
    "InvalidShader",
    "AdapterNotFound",
    "SendFailed",
    "WorldNotReady",
    "TcpRecvBufferFull",
    "TcpDisconnected",
    "UnexpectedBootstrapMessage",
    "HorizonFrameInvalid",
    "ChunkEnqueueFailed",
    "ChunkFetchFailed",
    "ChunkHashFailed",
    "MeshFetchFailed",
    "MeshHashFailed",
    "MeshParseFailed",
    "MaterialFetchFailed",
    "MaterialHashFailed",
    "MaterialLoadFailed",
    "PrefabFetchFailed",
    "PrefabHashFailed",
    "AvatarPrefabFetchFailed",
    "AvatarPrefabHashFailed",
    "ObjectCacheFull",
    "ChunkSlotsFull",
    "ChunkInstancesFull",
    "PathTooLong",
    "FileOpenFailed",
    "FileReadFailed",
    "SocketCreateFailed",
    "ConnectFailed",
    "UdpCreateFailed",
    "InvalidObdPort",
    "InvalidServerUrl",
    "WinsockStartupFailed",
    "ClassRegistrationFailed",
    "WindowCreationFailed",
    "HostResolveFailed",
    "InvalidMagic",
    "UnsupportedFormatVersion",
    "HashMismatch",
    "TruncatedBody",
    "BodyTooLarge",
    "HttpFailed",
    "UnsupportedVersion",
    "TooManyEntries",
    "BufferTooShort",
    "HandleCreationFailed",
    "ThreadCreationFailed",
};

}  // namespace

std::string_view errorName(ClientError error) {
  const int index = static_cast<int>(error);
  if (index < 0 || index >= kClientErrorCount) fatal();
  return kErrorNames[index];
}

std::string_view errorFixedText(ClientError error) {
  switch (error) {
    case ClientError::ArenaFull: return "arena full";
    case ClientError::InvalidMesh: return "error: invalid mesh";
    case ClientError::InvalidShader: return "error: invalid shader";
    case ClientError::AdapterNotFound: return "error: adapter not found";
    case ClientError::PathTooLong:
    case ClientError::FileOpenFailed:
    case ClientError::FileReadFailed: return "error: file io";
    case ClientError::ConnectFailed: return "error: connect failed";
    case ClientError::InvalidObdPort: return "error: invalid obd port";
    case ClientError::InvalidServerUrl: return "error: invalid server url";
    case ClientError::WinsockStartupFailed: return "error: winsock startup";
    case ClientError::ClassRegistrationFailed: return "error: class registration";
    case ClientError::WindowCreationFailed: return "error: window creation";
    case ClientError::HostResolveFailed: return "error: server host resolve failed";
    default: return {};
  }
}

static void logPlatformError(ClientError error) {
  LogMessage<kLogMessageCapacity> message;
  message.text("error: platform (").text(errorName(error)).text(")");
  message.enqueue();
}

void logErrorText(ClientError error) {
  const std::string_view fixed = errorFixedText(error);
  if (!fixed.empty()) {
    logText(fixed);
    return;
  }
  logPlatformError(error);
}

ClientError reportError(ClientError error) {
  logErrorText(error);
  return error;
}

[[noreturn]] void fatal() {
#if defined(__x86_64__) || defined(__i386__)
  __asm__ volatile("int3");
#endif
  __builtin_trap();
}
