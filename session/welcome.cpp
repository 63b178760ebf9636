#include "session/welcome.h"

#include "content/content_key.h"
#include "runtime/frame.h"
#include "runtime/log_ring.h"
#include "session/content_session.h"
#include "session/game_session.h"
#include "session/orientation.h"
#include "session/tcp_messages.h"

Status applyWelcome(GameSession& session, const WelcomeMessage& welcome, const FrameInput& frame,
                    bool& welcome_seen) {
  return applyWelcomeWithIndexKey(session, welcome, frame, welcome_seen, content_index_public_key);
}

Status applyWelcomeWithIndexKey(GameSession& session, const WelcomeMessage& welcome,
                                const FrameInput& frame, bool& welcome_seen,
                                const std::uint8_t (&index_public_key)[32]) {
  session.session_token = welcome.session_token;
  session.udp_port = welcome.udp_port;
  session.last_acked_input_seq = welcome.acked_input_seq;
  session.local_entity_id = welcome.entity_id;
  session.player.position = welcome.spawn_position;  // vertical velocity is kept
  applyContentUrl(session, welcome.content_url, welcome.content_url_len);
  if (!fetchContentIndexWithKey(session, index_public_key).ok()) {
    logText("content.index verification failed");
    return ClientError::WorldNotReady;
  }
  session.avatar_prefab_id = welcome.avatar_prefab_id;
  session.avatar_prefab_hash = welcome.avatar_prefab_hash;
  session.local_appearance = welcome.appearance;
  rememberEntityAppearance(session, welcome.entity_id, welcome.appearance);
  setOrientationFromQuaternion(session.player, canonicalQuaternion(welcome.spawn_orientation));
  session.input_sender =
      initUdpInputSender(frame.ticks_per_second, frame.now_ticks, welcome.acked_input_seq);
  session.udp_ready = true;
  welcome_seen = true;
  logWelcomeApplied();
  return Status::success();
}

void rememberEntityAppearance(GameSession& session, std::uint32_t entity_id, std::uint8_t appearance) {
  if (entity_id == 0) return;
  for (std::size_t i = 0; i < session.known_appearance_count; ++i) {
    if (session.known_entity_ids[i] == entity_id) {
      session.known_appearances[i] = appearance;
      return;
    }
  }
  if (session.known_appearance_count >= kKnownAppearances) return;  // memory full: default colour
  session.known_entity_ids[session.known_appearance_count] = entity_id;
  session.known_appearances[session.known_appearance_count] = appearance;
  session.known_appearance_count += 1;
}

void logWelcomeApplied() { logText("welcome applied"); }
