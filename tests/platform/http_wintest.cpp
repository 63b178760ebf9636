#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/http.h"
#include "platform/loopback_win.h"
#include "support/log_capture.h"

namespace {

using loopback::HttpResponder;
using loopback::HttpResponse;

std::optional<std::uint32_t> get(std::uint16_t port, std::string_view path, std::span<std::uint8_t> out,
                                 std::string_view host = "127.0.0.1") {
  return winHttpGet(nullptr, host, port, false, path, {}, {}, out);
}

// Lines this client's HTTP code logs (all start with "http").
std::vector<std::string> httpLines() {
  std::vector<std::string> lines;
  for (std::string& line : drainLogLines()) {
    if (line.rfind("http", 0) == 0) lines.push_back(std::move(line));
  }
  return lines;
}

class HttpTest : public ::testing::Test {
 protected:
  void SetUp() override { clearLogRing(); }
};

TEST_F(HttpTest, OkResponseBodyAndRequestLine) {
  HttpResponder server(HttpResponse{"HTTP/1.1 200 OK", "index-body"});
  std::vector<std::uint8_t> out(64);
  const std::optional<std::uint32_t> length = get(server.port(), "/content/index", out);
  ASSERT_TRUE(length.has_value());
  EXPECT_EQ(std::string(out.begin(), out.begin() + *length), "index-body");
  const std::vector<std::string> requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].rfind("GET /content/index HTTP/1.1\r\n", 0), 0u) << requests[0];
  EXPECT_NE(requests[0].find("User-Agent: game\r\n"), std::string::npos) << requests[0];
  EXPECT_TRUE(httpLines().empty());
}

TEST_F(HttpTest, BodyLimitIsTheDestinationLength) {
  struct Case {
    std::size_t body_bytes;
    bool ok;
  };
  for (const Case c : {Case{4096, true}, Case{4097, false}, Case{0, true}}) {
    clearLogRing();
    std::string body(c.body_bytes, 'b');
    for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>('a' + i % 26);
    HttpResponder server(HttpResponse{"HTTP/1.1 200 OK", body});
    std::vector<std::uint8_t> out(4096);
    const std::optional<std::uint32_t> length = get(server.port(), "/chunk/0_0_0", out);
    ASSERT_EQ(length.has_value(), c.ok) << c.body_bytes;
    if (c.ok) {
      EXPECT_EQ(*length, c.body_bytes);
      EXPECT_EQ(std::string(out.begin(), out.begin() + *length), body);
      EXPECT_TRUE(httpLines().empty());
    } else {
      EXPECT_EQ(httpLines(), std::vector<std::string>{"http body too large"});
    }
  }
}

TEST_F(HttpTest, StatusOtherThan200FailsSilently) {
  for (const char* status : {"HTTP/1.1 404 Not Found", "HTTP/1.1 204 No Content", "HTTP/1.1 500 Oops"}) {
    clearLogRing();
    HttpResponder server(HttpResponse{status, status[9] == '2' ? "" : "missing"});
    std::vector<std::uint8_t> out(64);
    EXPECT_FALSE(get(server.port(), "/mesh/none", out).has_value()) << status;
    EXPECT_TRUE(httpLines().empty()) << status;
  }
}

TEST_F(HttpTest, PathLimitIs255Bytes) {
  HttpResponder server(HttpResponse{"HTTP/1.1 200 OK", "p"});
  std::vector<std::uint8_t> out(8);
  const std::string path255 = "/" + std::string(254, 'p');
  const std::string path256 = "/" + std::string(255, 'p');
  EXPECT_TRUE(get(server.port(), path255, out).has_value());
  EXPECT_FALSE(get(server.port(), path256, out).has_value());
  const std::vector<std::string> lines = httpLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("http path err 0x", 0), 0u) << lines[0];
  const std::vector<std::string> requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].rfind("GET " + path255 + " HTTP/1.1", 0), 0u);
}

TEST_F(HttpTest, HostLimitIs63Bytes) {
  HttpResponder server(HttpResponse{"HTTP/1.1 200 OK", "h"});
  std::vector<std::uint8_t> out(8);
  // 127.0.0.1 written with a padded last octet: 63 bytes that still name the loopback address.
  const std::string host63 = "127.0.0." + std::string(63 - 9, '0') + "1";
  ASSERT_EQ(host63.size(), 63u);
  const std::string host64 = std::string(64, 'h');
  EXPECT_TRUE(get(server.port(), "/x", out, host63).has_value());
  EXPECT_TRUE(httpLines().empty());
  EXPECT_EQ(server.requests().size(), 1u);

  EXPECT_FALSE(get(server.port(), "/x", out, host64).has_value());
  const std::vector<std::string> lines = httpLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("http host err 0x", 0), 0u) << lines[0];
}

TEST_F(HttpTest, RefusedConnectionFailsWithALoggedLineWithoutPortPart) {
  loopback::WinsockScope winsock;
  std::vector<std::uint8_t> out(8);
  EXPECT_FALSE(get(loopback::closedTcpPort(), "/content/index", out).has_value());
  const std::vector<std::string> lines = httpLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("http send err 0x", 0), 0u) << lines[0];
  EXPECT_EQ(lines[0].find(" p "), std::string::npos) << lines[0];
}

// WinHttpConnect only fails on a broken session or argument, which a test cannot provoke without
// faking WinHTTP; the line it logs is formed by the same function as every other step's.
TEST_F(HttpTest, ConnectStepLineCarriesThePort) {
  SetLastError(0x2efd);
  logWin32Error("http connect", 8080);
  SetLastError(0x2efd);
  logWin32Error("http read", 0);
  EXPECT_EQ(httpLines(), (std::vector<std::string>{"http connect err 0x00002efd p 0x00001f90",
                                                    "http read err 0x00002efd"}));
}

TEST_F(HttpTest, HeaderPairsReachTheServerAndAFullBlockIsSentAsNoHeaders) {
  HttpResponder server(HttpResponse{"HTTP/1.1 200 OK", "x"});
  std::vector<std::uint8_t> out(8);
  const std::string_view names[] = {"X-One", "X-Two"};
  const std::string_view values[] = {"1", "two"};
  ASSERT_TRUE(winHttpGet(nullptr, "127.0.0.1", server.port(), false, "/a", names, values, out));
  // One pair that fills the 512-byte block exactly: it does not fit with its terminator.
  const std::string full_value(kHttpHeaderBlockBytes - kHttpHeaderPairOverhead - 5, 'v');
  const std::string_view full_names[] = {"X-Big"};
  const std::string_view full_values[] = {full_value};
  ASSERT_TRUE(winHttpGet(nullptr, "127.0.0.1", server.port(), false, "/b", full_names, full_values, out));
  const std::vector<std::string> requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_NE(requests[0].find("\r\nX-One: 1\r\n"), std::string::npos) << requests[0];
  EXPECT_NE(requests[0].find("\r\nX-Two: two\r\n"), std::string::npos) << requests[0];
  EXPECT_EQ(requests[1].find("X-Big"), std::string::npos) << requests[1];
  EXPECT_TRUE(httpLines().empty());
}

// The TLS flag makes the request open with a TLS handshake record instead of the request line.
TEST_F(HttpTest, TlsFlagStartsATlsHandshake) {
  loopback::WinsockScope winsock;
  for (const bool tls : {false, true}) {
    loopback::TcpListener listener;
    std::string first_bytes;
    std::thread peer([&] {
      const SOCKET client = listener.acceptOne();
      closesocket(listener.socket);  // a retried connection is refused rather than left waiting
      listener.socket = INVALID_SOCKET;
      if (client == INVALID_SOCKET) return;
      char chunk[4] = {};
      if (loopback::waitReadable(client, loopback::kWaitMs) && recv(client, chunk, 4, 0) == 4) {
        first_bytes.assign(chunk, 4);
      }
      closesocket(client);
    });
    std::vector<std::uint8_t> out(8);
    EXPECT_FALSE(winHttpGet(nullptr, "127.0.0.1", listener.port, tls, "/content/index", {}, {}, out));
    peer.join();
    ASSERT_EQ(first_bytes.size(), 4u) << tls;
    if (tls) {
      EXPECT_EQ(first_bytes[0], '\x16') << "a TLS handshake record";
    } else {
      EXPECT_EQ(first_bytes, "GET ");
    }
  }
}

TEST_F(HttpTest, InstallerFillsTheService) {
  HttpService service;
  char platform_ctx = 0;
  installHttpService(service, &platform_ctx);
  EXPECT_EQ(service.ctx, &platform_ctx);
  EXPECT_EQ(service.get, &winHttpGet);
}

}  // namespace
