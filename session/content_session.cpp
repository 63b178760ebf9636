#include "session/content_session.h"

#include <algorithm>

#include "content/content_index.h"
#include "content/content_key.h"
#include "content/content_url.h"
#include "session/game_session.h"

void applyContentUrl(GameSession& session, std::span<const std::uint8_t> content_url,
                     std::uint16_t content_url_len) {
  const std::size_t length = std::min<std::size_t>(content_url_len, content_url.size());
  const ParsedContentUrl parsed = parseContentUrl(
      content_url.first(length), std::span<char, kContentHostCapacity>(session.content_host));
  session.content_host_len = static_cast<std::uint8_t>(parsed.host_len);
  session.content_port = parsed.port;
  session.content_tls = parsed.tls;
}

Status fetchContentIndex(GameSession& session) {
  return fetchContentIndexWithKey(session, content_index_public_key);
}

Status fetchContentIndexWithKey(GameSession& session, const std::uint8_t (&public_key)[32]) {
  return fetchContentIndexFrom(session.http_service, contentHost(session), session.content_port,
                               session.content_tls, public_key, session.content_index);
}
