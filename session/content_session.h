// The session's side of content access: the content server address taken from a welcome, and the
// content index fetched from that server and checked against the built-in key.
#pragma once

#include <cstdint>
#include <span>

#include "runtime/errors.h"

struct GameSession;

// Replaces content_host, content_host_len, content_port and content_tls with what the first
// min(url_len, 128) bytes of the welcome's URL area name.
void applyContentUrl(GameSession& session, std::span<const std::uint8_t> content_url,
                     std::uint16_t content_url_len);

// Fetches, verifies and parses the index from the session's content server into content_index.
// Any failure is WorldNotReady and leaves the index as it was. The key is the built-in one.
Status fetchContentIndex(GameSession& session);
// The same against a given Ed25519 public key (tests sign their own index bodies).
Status fetchContentIndexWithKey(GameSession& session, const std::uint8_t (&public_key)[32]);
