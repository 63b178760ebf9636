// The per-frame update: runs every per-frame step in order and says what the renderer gets.
#pragma once

#include "runtime/camera_settings.h"
#include "runtime/errors.h"
#include "runtime/frame.h"

struct GameSession;

// Clears the output, runs the frame's steps and reports the quit request. While no chunk is loaded
// the world is not ready and the output holds no draw list.
//
// Steps, in order: TCP pump, UDP pump, mouse look, input send, local player, one step of chunk work,
// dynamic entities' objects, the quit request, then (world ready) camera, draw items, draw list and
// the vertex array when the scene changed.
Status updateFrame(GameSession& session, const CameraSettings& camera, const FrameInput& frame,
                   FrameOutput& output);
