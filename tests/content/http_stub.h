// An HttpService whose get serves bodies from a table by path and records every request.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/services.h"

struct StubResponse {
  std::string path;
  std::optional<std::vector<std::uint8_t>> body;  // nothing: the transfer fails (e.g. status 404)
};

struct StubRequest {
  std::string host;
  std::uint16_t port = 0;
  bool tls = false;
  std::string path;
  std::size_t header_count = 0;
  std::size_t destination_size = 0;
};

struct HttpStub {
  std::vector<StubResponse> responses;
  std::vector<StubRequest> requests;

  HttpService service() { return HttpService{this, &HttpStub::get}; }

  // Like the real back end: a body that does not fit the destination makes the GET fail.
  static std::optional<std::uint32_t> get(void* ctx, std::string_view host, std::uint16_t port, bool tls,
                                          std::string_view path, std::span<const std::string_view> header_names,
                                          std::span<const std::string_view> header_values,
                                          std::span<std::uint8_t> destination) {
    auto* stub = static_cast<HttpStub*>(ctx);
    stub->requests.push_back(StubRequest{std::string(host), port, tls, std::string(path),
                                         header_names.size() + header_values.size(), destination.size()});
    for (const StubResponse& response : stub->responses) {
      if (response.path != path) continue;
      if (!response.body.has_value() || response.body->size() > destination.size()) return std::nullopt;
      if (!response.body->empty()) std::memcpy(destination.data(), response.body->data(), response.body->size());
      return static_cast<std::uint32_t>(response.body->size());
    }
    return std::nullopt;
  }
};
