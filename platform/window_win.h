// Win32 side of the window: creation, the window procedure, the message pump, mouse capture and
// the per-frame mouse poll. Main thread only. Windows build only.
#pragma once

#include <cstdint>

#include "platform/window.h"
#include "runtime/errors.h"

// Registers "GameWindowClass", creates the window centred on the primary monitor with the given
// client size and links context to it through the window's user data. context.window and
// context.input must be set and context must outlive the window. Reports and returns
// ClassRegistrationFailed or WindowCreationFailed.
Status createWindow(WindowContext& context, const wchar_t* title, std::uint32_t client_width,
                    std::uint32_t client_height);
// Releases the mouse, detaches and destroys the window and unregisters the class.
void destroyWindow(WindowState& window);
// Drains the thread's message queue without waiting; WM_QUIT sets input.quit and stops the drain.
void pumpMessages(InputState& input);
// While the mouse is captured: this frame's movement from the client centre, then re-centres.
void pollMouse(const WindowState& window, InputState& input);
// Reads the client rectangle into the window state; true when the width or height changed.
bool readClientSize(WindowState& window);
void captureMouse(WindowState& window);
void releaseMouse(WindowState& window);
