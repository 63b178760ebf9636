// Applying a welcome frame, in full and in a fixed order, and the memory of which appearance each
// entity wears.
#pragma once

#include <cstdint>

#include "runtime/errors.h"

struct FrameInput;
struct GameSession;
struct WelcomeMessage;

// Stores the welcome's values, takes the content server from its URL and verifies the content
// index again; then stores the avatar and appearance, turns the player, restarts the input
// sender after the acknowledged sequence and enables UDP. A failed index logs
// "content.index verification failed" and gives WorldNotReady with the earlier steps in effect.
Status applyWelcome(GameSession& session, const WelcomeMessage& welcome, const FrameInput& frame,
                    bool& welcome_seen);
// The same, with the content index checked against the given key instead of the built-in one.
Status applyWelcomeWithIndexKey(GameSession& session, const WelcomeMessage& welcome,
                                const FrameInput& frame, bool& welcome_seen,
                                const std::uint8_t (&index_public_key)[32]);

// Records or updates one entity's appearance; id 0 is ignored and a 17th distinct id is dropped.
void rememberEntityAppearance(GameSession& session, std::uint32_t entity_id, std::uint8_t appearance);

// "welcome applied": no value of the welcome, and never the session token.
void logWelcomeApplied();
