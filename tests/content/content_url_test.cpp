// The content server address taken from a welcome's URL.
#include "content/content_url.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

struct UrlCase {
  std::string_view url;
  std::string_view host;
  std::uint16_t port;
  bool tls;
};

const UrlCase kUrlCases[] = {
    {"https://cdn.example:444/content", "cdn.example", 444, true},
    {"https://cdn.example/content", "cdn.example", 443, true},
    {"http://cdn.example/content", "cdn.example", 80, false},
    {"http://cdn.example:8080", "cdn.example", 8080, false},
    {"cdn.example:81", "cdn.example", 81, false},
    {"cdn.example", "cdn.example", 80, false},
    {"", "", 80, false},
    // A host that itself begins with "http" loses 7 bytes (8 with TLS) as if they were a scheme.
    {"httphost.example", "t.example", 80, false},
    {"httpshost.example", "t.example", 443, true},
    // Only "http" and byte 4 are looked at: "httpx://" skips 7 bytes, leaving "/host".
    {"httpx://host", "", 80, false},
    // Seven bytes that begin with "http" but are too short for the TLS test.
    {"https:/", "", 80, false},
    {"http://", "", 80, false},
    {"https://", "", 443, true},
    // Port digits: zero, a bare colon, letters, leading zeros, a path after them, the 16-bit range.
    {"host:0", "host", 80, false},
    {"https://host:0", "host", 443, true},
    {"host:", "host", 80, false},
    {"https://host:", "host", 443, true},
    {"host:abc", "host", 80, false},
    {"host:0081", "host", 81, false},
    {"host:81/content/index", "host", 81, false},
    {"host:81x", "host", 81, false},
    {"host:65535", "host", 65535, false},
    {"host:65536", "host", 80, false},
    {"https://host:99999999999999999999", "host", 443, true},
    {"host/path:99", "host", 80, false},
    {":81", "", 81, false},
};

// Each URL lies in an allocation of exactly its size, so a read past its end is caught.
ParsedContentUrl parseExact(std::string_view url, char (&host)[kContentHostCapacity]) {
  std::unique_ptr<std::uint8_t[]> copy(new std::uint8_t[url.size() + (url.empty() ? 1 : 0)]);
  if (!url.empty()) std::memcpy(copy.get(), url.data(), url.size());
  return parseContentUrl(std::span<const std::uint8_t>(copy.get(), url.size()), host);
}

TEST(ContentUrlTest, SchemeHostAndPort) {
  for (const UrlCase& c : kUrlCases) {
    char host[kContentHostCapacity];
    std::memset(host, '#', sizeof(host));
    const ParsedContentUrl parsed = parseExact(c.url, host);
    EXPECT_EQ(std::string_view(host, parsed.host_len), c.host) << c.url;
    EXPECT_EQ(parsed.port, c.port) << c.url;
    EXPECT_EQ(parsed.tls, c.tls) << c.url;
    // Bytes of the destination after the host are left as they were.
    for (std::size_t i = parsed.host_len; i < kContentHostCapacity; ++i) ASSERT_EQ(host[i], '#') << c.url;
  }
}

TEST(ContentUrlTest, LongHostKeepsItsFirst64Bytes) {
  const std::string long_host(70, 'h');
  for (const std::string& url : {"https://x" + long_host + ":9000/index", "x" + long_host}) {
    char host[kContentHostCapacity];
    const ParsedContentUrl parsed = parseExact(url, host);
    EXPECT_EQ(parsed.host_len, kContentHostCapacity);
    EXPECT_EQ(std::string_view(host, parsed.host_len), ("x" + long_host).substr(0, kContentHostCapacity));
  }
  char host[kContentHostCapacity];
  EXPECT_EQ(parseExact("https://x" + long_host + ":9000/index", host).port, 9000);
}

TEST(ContentUrlTest, ByteHostDestination) {
  std::uint8_t host[kContentHostCapacity]{};
  const ParsedContentUrl parsed = parseContentUrl(std::string_view("http://10.1.2.3:7000/"), host);
  EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(host), parsed.host_len), "10.1.2.3");
  EXPECT_EQ(parsed.port, 7000);
}

}  // namespace
