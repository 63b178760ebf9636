#include "platform/http.h"

#include <algorithm>
#include <cstring>

std::size_t buildHeaderBlock(std::span<const std::string_view> names,
                             std::span<const std::string_view> values,
                             char (&block)[kHttpHeaderBlockBytes]) {
  const std::size_t pairs = std::min(names.size(), values.size());
  std::size_t used = 0;
  for (std::size_t i = 0; i < pairs; ++i) {
    const std::string_view name = names[i];
    const std::string_view value = values[i];
    if (used + name.size() + value.size() + kHttpHeaderPairOverhead > kHttpHeaderBlockBytes) break;
    std::memcpy(block + used, name.data(), name.size());
    used += name.size();
    std::memcpy(block + used, ": ", 2);
    used += 2;
    std::memcpy(block + used, value.data(), value.size());
    used += value.size();
    std::memcpy(block + used, "\r\n", 2);
    used += 2;
  }
  return used;
}

HttpFailureLine formatHttpFailureLine(std::string_view step, std::uint32_t error_code,
                                      std::uint16_t port) {
  HttpFailureLine line;
  line.text(step).text(" err ").hex32(error_code);
  if (port != 0) line.text(" p ").hex32(port);
  return line;
}
