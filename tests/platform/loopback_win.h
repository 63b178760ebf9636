// Test peers on 127.0.0.1 made of plain Winsock sockets: a TCP listener, a UDP socket and a tiny
// HTTP responder thread. Every wait has a timeout so that no test can hang.
#pragma once

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace loopback {

inline constexpr int kWaitMs = 5000;

inline std::uint32_t loopbackIpv4() {
  in_addr address{};
  address.s_addr = htonl(INADDR_LOOPBACK);
  std::uint32_t value = 0;
  std::memcpy(&value, &address, sizeof(value));
  return value;
}

// Keeps Winsock started for the lifetime of a test fixture.
struct WinsockScope {
  WinsockScope() {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
  }
  ~WinsockScope() { WSACleanup(); }
};

inline std::uint16_t localPort(SOCKET s) {
  sockaddr_in address{};
  int length = sizeof(address);
  getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
  return ntohs(address.sin_port);
}

inline SOCKET bindLoopback(int type, int protocol) {
  const SOCKET s = socket(AF_INET, type, protocol);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
  return s;
}

inline bool waitReadable(SOCKET s, int timeout_ms) {
  fd_set read_set;
  FD_ZERO(&read_set);
  FD_SET(s, &read_set);
  timeval timeout{timeout_ms / 1000, (timeout_ms % 1000) * 1000};
  return select(0, &read_set, nullptr, nullptr, &timeout) == 1;
}

// A listening TCP socket on 127.0.0.1 with an ephemeral port.
struct TcpListener {
  SOCKET socket = INVALID_SOCKET;
  std::uint16_t port = 0;
  TcpListener() {
    socket = bindLoopback(SOCK_STREAM, IPPROTO_TCP);
    listen(socket, 8);
    port = localPort(socket);
  }
  ~TcpListener() { closesocket(socket); }
  SOCKET acceptOne() const {
    if (!waitReadable(socket, kWaitMs)) return INVALID_SOCKET;
    return accept(socket, nullptr, nullptr);
  }
};

// A port on which nothing listens: bound, then closed.
inline std::uint16_t closedTcpPort() {
  const SOCKET s = bindLoopback(SOCK_STREAM, IPPROTO_TCP);
  const std::uint16_t port = localPort(s);
  closesocket(s);
  return port;
}

struct HttpResponse {
  std::string status_line = "HTTP/1.1 200 OK";
  std::string body;
};

// Answers every request it accepts with the configured response, or with the body served at the
// request's path (404 for any other path), and records the request heads.
class HttpResponder {
 public:
  explicit HttpResponder(HttpResponse response) : response_(std::move(response)) {
    thread_ = std::thread([this] { serve(); });
  }
  explicit HttpResponder(std::map<std::string, std::string> bodies_by_path)
      : bodies_by_path_(std::move(bodies_by_path)) {
    thread_ = std::thread([this] { serve(); });
  }
  ~HttpResponder() {
    stop_ = true;
    thread_.join();
  }
  std::uint16_t port() const { return listener_.port; }
  std::vector<std::string> requests() {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
  }

 private:
  void serve() {
    while (!stop_) {
      if (!waitReadable(listener_.socket, 50)) continue;
      const SOCKET client = accept(listener_.socket, nullptr, nullptr);
      if (client == INVALID_SOCKET) continue;
      answer(client);
      closesocket(client);
    }
  }
  void answer(SOCKET client) {
    std::string head;
    char chunk[1024];
    while (head.find("\r\n\r\n") == std::string::npos && waitReadable(client, kWaitMs)) {
      const int got = recv(client, chunk, sizeof(chunk), 0);
      if (got <= 0) return;
      head.append(chunk, static_cast<std::size_t>(got));
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      requests_.push_back(head);
    }
    const HttpResponse response = responseTo(head);
    const std::string reply = response.status_line + "\r\nContent-Length: " + std::to_string(response.body.size()) +
                              "\r\nConnection: close\r\n\r\n" + response.body;
    std::size_t sent = 0;
    while (sent < reply.size()) {
      const int n = send(client, reply.data() + sent, static_cast<int>(reply.size() - sent), 0);
      if (n <= 0) return;
      sent += static_cast<std::size_t>(n);
    }
    shutdown(client, SD_SEND);
    waitReadable(client, 200);  // let the client read before the socket goes away
  }

  HttpResponse responseTo(const std::string& head) const {
    if (bodies_by_path_.empty()) return response_;
    const std::size_t start = head.find(' ') + 1;
    const auto found = bodies_by_path_.find(head.substr(start, head.find(' ', start) - start));
    if (found == bodies_by_path_.end()) return HttpResponse{"HTTP/1.1 404 Not Found", ""};
    return HttpResponse{"HTTP/1.1 200 OK", found->second};
  }

  WinsockScope winsock_;
  TcpListener listener_;
  HttpResponse response_;
  std::map<std::string, std::string> bodies_by_path_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

}  // namespace loopback
