// The per-frame update: runs every per-frame step in order and says what the renderer gets.
#pragma once

#include "runtime/camera_settings.h"
#include "runtime/errors.h"
#include "runtime/frame.h"

// Clears the output, runs the frame's steps and reports the quit request. While no chunk is loaded
// the world is not ready and the output holds no draw list.
//
// Steps, in order: TCP pump, UDP pump, mouse look, input send, local player, one step of chunk work,
// dynamic entities' objects, the quit request, then (world ready) camera, draw items, draw list and
// the vertex array when the scene changed. This form has only the quit request; the others join it
// as the session, world and graphics arrive (they need the GameSession as a first argument).
Status updateFrame(const CameraSettings& camera, const FrameInput& frame, FrameOutput& output);
